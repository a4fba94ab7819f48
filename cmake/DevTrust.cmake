# The trust material of the build: the services' root certificate and the two manifest signing keys.
# They are inputs of the build, never run-time settings.
#
#   -DVELKORAND_TRUST=dev (default): a development root (RSA 4096, self-issued CA), an intermediate
#     name-constrained to DNS names, a "localhost" server certificate and two P-256 manifest signing
#     keys are generated once, with the openssl command line, into ${CMAKE_BINARY_DIR}/trust/, and
#     reused on every later configure. The private keys stay there; only public parts are embedded.
#   -DVELKORAND_TRUST=release -DVELKORAND_ROOT_CA=<root.pem>
#     -DVELKORAND_MANIFEST_KEYS=<primary.pem|der>;<backup.pem|der>: the operators' public material.
#     The `release` preset sets this flavour and the configure stops while any input is missing;
#     the `optimised` preset is the optimised build with the development material.
#
# Embedded: "Velkorand.RootCA.pem" into velkorand_client_core, and "Velkorand.ManifestKey.Primary.der"
# and "Velkorand.ManifestKey.Backup.der" (DER SubjectPublicKeyInfo) into velkorand_updates.
# Tests find the development material through VELKORAND_TEST_TRUST_DIR on velkorand_test_support.

set(VELKORAND_TRUST "dev" CACHE STRING "Trust material flavour: dev or release")
set_property(CACHE VELKORAND_TRUST PROPERTY STRINGS dev release)
set(VELKORAND_ROOT_CA "" CACHE FILEPATH "Release: PEM file with the services' root certificate")
set(VELKORAND_MANIFEST_KEYS "" CACHE STRING "Release: primary;backup manifest public keys (PEM or DER)")

find_program(VELKORAND_OPENSSL openssl REQUIRED)
set(VELKORAND_TRUST_DIR ${CMAKE_BINARY_DIR}/trust)

function(_velkorand_openssl)
  execute_process(COMMAND ${VELKORAND_OPENSSL} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()

function(_velkorand_serial out)
  string(RANDOM LENGTH 15 ALPHABET 0123456789abcdef serial)
  set(${out} "0x1${serial}" PARENT_SCOPE)
endfunction()

# Generates the whole development set in a scratch folder and moves it in only when every file was
# made, so an interrupted configure never leaves a half set that later configures would reuse.
function(_velkorand_generate_dev_trust dir)
  set(names root.pem root.key.pem intermediate.pem intermediate.key.pem localhost.pem
            localhost.key.pem localhost.chain.pem manifest-primary.key.pem manifest-primary.pub.der
            manifest-backup.key.pem manifest-backup.pub.der)
  set(complete TRUE)
  foreach(name ${names})
    if(NOT EXISTS ${dir}/${name})
      set(complete FALSE)
    endif()
  endforeach()
  if(complete)
    return()
  endif()

  message(STATUS "Generating the development trust material in ${dir}")
  set(work ${dir}.partial)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  file(WRITE ${work}/openssl.cnf "
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
")
  set(cnf ${work}/openssl.cnf)

  _velkorand_serial(serial)
  _velkorand_openssl(req -x509 -new -config ${cnf} -extensions root -newkey rsa:4096 -sha256 -nodes
    -days 3650 -set_serial ${serial} -subj "/O=Velkorand Development/CN=Velkorand Development Root CA"
    -keyout ${work}/root.key.pem -out ${work}/root.pem)

  _velkorand_openssl(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ${work}/intermediate.key.pem)
  _velkorand_openssl(req -new -config ${cnf} -key ${work}/intermediate.key.pem
    -subj "/O=Velkorand Development/CN=Velkorand Development Services CA" -out ${work}/intermediate.csr)
  _velkorand_serial(serial)
  _velkorand_openssl(x509 -req -in ${work}/intermediate.csr -CA ${work}/root.pem -CAkey ${work}/root.key.pem
    -set_serial ${serial} -days 3650 -sha256 -extfile ${cnf} -extensions intermediate
    -out ${work}/intermediate.pem)

  _velkorand_openssl(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ${work}/localhost.key.pem)
  _velkorand_openssl(req -new -config ${cnf} -key ${work}/localhost.key.pem -subj "/CN=localhost"
    -out ${work}/localhost.csr)
  _velkorand_serial(serial)
  _velkorand_openssl(x509 -req -in ${work}/localhost.csr -CA ${work}/intermediate.pem
    -CAkey ${work}/intermediate.key.pem -set_serial ${serial} -days 3650 -sha256 -extfile ${cnf}
    -extensions leaf -out ${work}/localhost.pem)
  file(READ ${work}/localhost.pem leaf)
  file(READ ${work}/intermediate.pem intermediate)
  file(WRITE ${work}/localhost.chain.pem "${leaf}${intermediate}")

  foreach(which primary backup)
    _velkorand_openssl(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
      -out ${work}/manifest-${which}.key.pem)
    _velkorand_openssl(pkey -in ${work}/manifest-${which}.key.pem -pubout -outform DER
      -out ${work}/manifest-${which}.pub.der)
  endforeach()

  file(REMOVE ${cnf} ${work}/intermediate.csr ${work}/localhost.csr)
  foreach(name ${names})
    if(name MATCHES "key\\.pem$")
      file(CHMOD ${work}/${name} PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
  endforeach()
  file(REMOVE_RECURSE ${dir})
  file(RENAME ${work} ${dir})
endfunction()

# A manifest key given as PEM or DER becomes DER SubjectPublicKeyInfo; anything holding a private
# key is refused, so a release can never embed one by mistake.
function(_velkorand_public_key_der input output)
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "Manifest key ${input} does not exist")
  endif()
  file(READ "${input}" head LIMIT 64)
  if(head MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "Manifest key ${input} holds a private key: pass the public key only")
  endif()
  set(form DER)
  if(head MATCHES "-----BEGIN")
    set(form PEM)
  endif()
  _velkorand_openssl(pkey -pubin -inform ${form} -in "${input}" -outform DER -out "${output}")
endfunction()

if(VELKORAND_TRUST STREQUAL "dev" OR VELKORAND_BUILD_TESTS)
  _velkorand_generate_dev_trust(${VELKORAND_TRUST_DIR})
endif()

if(VELKORAND_TRUST STREQUAL "dev")
  set(_velkorand_root_pem ${VELKORAND_TRUST_DIR}/root.pem)
  set(_velkorand_primary_der ${VELKORAND_TRUST_DIR}/manifest-primary.pub.der)
  set(_velkorand_backup_der ${VELKORAND_TRUST_DIR}/manifest-backup.pub.der)
elseif(VELKORAND_TRUST STREQUAL "release")
  # A release must never fall back to the development material: every missing input is named at
  # once, so whoever runs the release configure learns everything it needs in one attempt.
  set(missing "")
  if(NOT VELKORAND_ROOT_CA)
    string(APPEND missing "\n  -DVELKORAND_ROOT_CA=<PEM file with the services' root certificate>")
  elseif(NOT EXISTS "${VELKORAND_ROOT_CA}")
    string(APPEND missing "\n  -DVELKORAND_ROOT_CA: ${VELKORAND_ROOT_CA} does not exist")
  endif()
  list(LENGTH VELKORAND_MANIFEST_KEYS key_count)
  if(NOT key_count EQUAL 2)
    string(APPEND missing "\n  -DVELKORAND_MANIFEST_KEYS=<primary public key>;<backup public key>"
                          " (PEM or DER; ${key_count} given)")
  endif()
  if(missing)
    message(FATAL_ERROR "The release build embeds the operators' trust material and has no "
                        "default for it. Give:${missing}\n"
                        "(For an optimised build with the development material, use the "
                        "'optimised' preset.)")
  endif()
  file(READ "${VELKORAND_ROOT_CA}" root_text)
  if(root_text MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "${VELKORAND_ROOT_CA} holds a private key: pass the root's certificate only")
  endif()
  # Refused here rather than at the first sign-in: a file that is not one certificate would only
  # show as every service being untrusted.
  execute_process(COMMAND ${VELKORAND_OPENSSL} x509 -in "${VELKORAND_ROOT_CA}" -noout
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${VELKORAND_ROOT_CA} is not a PEM certificate: pass the services' root "
                        "certificate")
  endif()
  file(MAKE_DIRECTORY ${VELKORAND_TRUST_DIR}/release)
  set(_velkorand_root_pem ${VELKORAND_TRUST_DIR}/release/root.pem)
  configure_file("${VELKORAND_ROOT_CA}" ${_velkorand_root_pem} COPYONLY)
  list(GET VELKORAND_MANIFEST_KEYS 0 primary)
  list(GET VELKORAND_MANIFEST_KEYS 1 backup)
  set(_velkorand_primary_der ${VELKORAND_TRUST_DIR}/release/manifest-primary.pub.der)
  set(_velkorand_backup_der ${VELKORAND_TRUST_DIR}/release/manifest-backup.pub.der)
  _velkorand_public_key_der("${primary}" ${_velkorand_primary_der})
  _velkorand_public_key_der("${backup}" ${_velkorand_backup_der})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${VELKORAND_ROOT_CA}" "${primary}" "${backup}")
else()
  message(FATAL_ERROR "VELKORAND_TRUST must be dev or release, not ${VELKORAND_TRUST}")
endif()

# Embedding happens at configure time, like the generation, so the generated sources are plain
# files that can join targets declared in other folders.
function(_velkorand_embed_at_configure target name input)
  string(MAKE_C_IDENTIFIER "${name}" ident)
  set(out ${CMAKE_BINARY_DIR}/generated/trust/${ident}.cpp)
  execute_process(COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DINPUT=${input} -DOUTPUT=${out}.new
                          -P ${VELKORAND_CMAKE_DIR}/EmbedOne.cmake
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Could not embed ${input}")
  endif()
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
  target_sources(${target} PRIVATE ${out})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()

# Runs once the top folder is done, when the libraries and the test support exist.
function(_velkorand_attach_trust)
  _velkorand_embed_at_configure(velkorand_client_core "Velkorand.RootCA.pem" ${_velkorand_root_pem})
  _velkorand_embed_at_configure(velkorand_updates "Velkorand.ManifestKey.Primary.der"
                                ${_velkorand_primary_der})
  _velkorand_embed_at_configure(velkorand_updates "Velkorand.ManifestKey.Backup.der"
                                ${_velkorand_backup_der})
  if(TARGET velkorand_test_support)
    target_compile_definitions(velkorand_test_support PUBLIC
      VELKORAND_TEST_TRUST_DIR="${VELKORAND_TRUST_DIR}"
      VELKORAND_TEST_TRUST_FLAVOUR="${VELKORAND_TRUST}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _velkorand_attach_trust)
