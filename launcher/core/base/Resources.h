#pragma once
// Resources compiled into the program by velkorand_embed_resources (cmake/EmbedResources.cmake).
// Declare one with VELKORAND_RESOURCE(Velkorand_RootCA_pem) at namespace scope and call
// velkorand::resources::Velkorand_RootCA_pem() for its bytes. Safe from any thread.
#include <cstdint>
#include <span>

#define VELKORAND_RESOURCE(ident) \
  namespace velkorand::resources { std::span<const std::uint8_t> ident(); }
