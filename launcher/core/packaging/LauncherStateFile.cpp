/*
 * Reads, checks and rewrites the launcher's small JSON state document. Each recording method hands
 * an edit to Rewrite or Update, which pass through RewriteIf to RewriteLocked; there the file is
 * read afresh, the edit works on the parsed document rather than on the typed fields, so members
 * unknown here survive, and the result replaces the file atomically. A record never overwrites an
 * unusable document: ReadHoldingLock has to set it aside first. Both paths take the same
 * in-process mutex for the file, while Read takes none.
 */
#include "launcher/core/packaging/LauncherStateFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <mutex>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/base/Utf8.h"
#include "launcher/core/packaging/LauncherLayout.h"

namespace velkorand::launcher::core::packaging {

using Json = nlohmann::ordered_json;

namespace {

// The one program path for which RecordingBuild answers on os 1; a copy started from elsewhere
// records nothing.
constexpr std::string_view InstalledMacProgram = "/Applications/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher";

// One lock a full path, shared by every state file object for that path.
std::mutex& LockFor(const std::string& path) {
  static std::mutex tableLock;
  static std::map<std::string, std::mutex> table;
  // Guards only the lookup. A std::map never moves its nodes, so the returned reference stays
  // valid while other paths are added.
  std::lock_guard guard(tableLock);
  return table[path];
}

// An integer literal that fits 32 bits; a fraction, an exponent or a quoted number doesn't count.
std::optional<std::int32_t> TryInt(const Json& node) {
  // Unsigned comes first because is_number_integer is also true for unsigned values:
  // 18446744073709551615 read as int64 would become -1 and pass the range check below.
  if (node.is_number_unsigned()) {
    const auto value = node.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  if (node.is_number_integer()) {
    const auto value = node.get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
  }
  return std::nullopt;
}

// Absent reads as false; anything but true or false refuses the flag.
std::optional<bool> TryFlag(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return false;
  if (!found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// A build is 1 to MaxBuild, so 0 and negative numbers are refused here and callers needn't test
// for them.
std::optional<std::int32_t> TryBuild(const Json& node) {
  const auto value = TryInt(node);
  if (!value || *value < 1 || *value > LauncherLayout::MaxBuild) return std::nullopt;
  return value;
}

// The member's build, or none when it is absent or no build.
std::optional<std::int32_t> OptionalBuild(const Json& document, const char* key) {
  const auto found = document.find(key);
  return found == document.end() ? std::nullopt : TryBuild(*found);
}

std::int32_t UnhealthyStarts(const Json& trial) {
  const auto found = trial.find("unhealthy_starts");
  if (found == trial.end()) return 0;
  return TryInt(*found).value_or(0);
}

// Leaves out "swapped", which TryFlag reads as false; BeginTrial adds it.
Json NewTrial(std::int32_t build) {
  Json trial = Json::object();
  trial["build"] = build;
  trial["unhealthy_starts"] = 0;
  trial["failures"] = 0;
  trial["healthy"] = false;
  return trial;
}

// Keeps the list free of repeats: adding 7 to [5, 7] changes nothing, adding 8 gives [5, 7, 8].
void AddBad(Json& document, std::int32_t build) {
  auto found = document.find("bad_builds");
  if (found == document.end() || !found->is_array()) {
    document["bad_builds"] = Json::array();
    // ordered_json holds its members in a vector, so the insertion may have moved them and the old
    // iterator can't be used.
    found = document.find("bad_builds");
  }
  for (const Json& element : *found) {
    if (TryInt(element) == build) return;
  }
  found->push_back(build);
}

// The first non-blank character of a JSON text.
char FirstToken(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
  }
  return '\0';
}

// Missing is kept apart from Failed because a missing file may be started afresh, while one that
// can't be read must be left alone. Text counts only for Read, Error only for Failed.
struct FileText {
  enum class Kind { Missing, Read, Failed } Outcome = Kind::Missing;
  std::string Text;
  std::string Error;
};

// The whole file, opened without blocking so that a FIFO in its place can't hang the reader.
FileText ReadWhole(const std::string& path) {
  FileText result;
  base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (!fd) {
    // Saved at once, since building the message may change errno.
    const int code = errno;
    // ENOTDIR means that a parent of the path is no folder, so the file can't exist either and
    // counts as missing.
    if (code == ENOENT || code == ENOTDIR) return result;
    result.Outcome = FileText::Kind::Failed;
    result.Error = base::IoError::FromErrno("can't read " + path, code).what();
    return result;
  }
  // Asks the open descriptor rather than the path, so the file checked is the one read even if the
  // name is replaced meanwhile.
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    const int code = errno;
    result.Outcome = FileText::Kind::Failed;
    result.Error = base::IoError::FromErrno("can't read " + path, code).what();
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.Outcome = FileText::Kind::Failed;
    result.Error = S_ISDIR(info.st_mode) ? base::IoError::FromErrno("can't read " + path, EISDIR).what()
                                         : path + " is not a regular file";
    return result;
  }
  char buffer[16384];
  for (;;) {
    // A read may return less than the buffer holds, so only 0 ends the file. An interrupted read
    // is tried again.
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      result.Outcome = FileText::Kind::Failed;
      result.Error = base::IoError::FromErrno("can't read " + path, code).what();
      return result;
    }
    if (n == 0) break;
    result.Text.append(buffer, static_cast<std::size_t>(n));
  }
  result.Outcome = FileText::Kind::Read;
  return result;
}

// Case-insensitive for ASCII letters only, as an ordinal comparison ignoring case is.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The path is joined from the member because the parameter has been moved from, so directory_ must
// stay declared ahead of path_.
LauncherStateFile::LauncherStateFile(std::string directory, const files::Durable& durable, Clock utcNow)
    : directory_(std::move(directory)),
      path_(files::LauncherPaths::Join('/', directory_, {FileName})),
      durable_(durable),
      utcNow_(std::move(utcNow)) {}

// Only os 1 is settled here, from the home folder alone; localAppData and env matter just for the
// others.
std::optional<std::string> LauncherStateFile::DirectoryFor(int os, std::string_view home, std::string_view localAppData,
                                                           const Environment& env) {
  if (os == 1) {
    return files::LauncherPaths::Join('/', home, {"Library", "Application Support", "Velkorand", "launcher"});
  }
  return LauncherLayout::DirectoryFor(os, home, localAppData, env);
}

// Off os 1 the build comes from the program's path, not from compiledBuild. With folder
// "/x/launcher/" and program "/x/launcher/builds/42/app", the prefix is "/x/launcher/builds/", the
// rest "42/app", and "42" goes to ParseBuild.
std::optional<std::int32_t> LauncherStateFile::RecordingBuild(int os, std::string_view programPath,
                                                              const std::optional<std::string>& launcherFolder,
                                                              std::int32_t compiledBuild) {
  if (os == 1) {
    if (EqualsIgnoringAsciiCase(programPath, InstalledMacProgram)) return compiledBuild;
    return std::nullopt;
  }
  if (!launcherFolder) return std::nullopt;
  const char separator = os == 0 ? '\\' : '/';
  std::string prefix = *launcherFolder;
  while (!prefix.empty() && prefix.back() == separator) prefix.pop_back();
  prefix += separator;
  prefix += "builds";
  prefix += separator;
  // Also ensures that both substr calls stay in range and that the rest isn't empty.
  if (programPath.size() <= prefix.size()) return std::nullopt;
  const std::string_view head = programPath.substr(0, prefix.size());
  if (os == 0 ? !EqualsIgnoringAsciiCase(head, prefix) : head != prefix) return std::nullopt;
  const std::string_view rest = programPath.substr(prefix.size());
  const std::size_t cut = rest.find(separator);
  // Exactly one separator may follow: "42" names no program and "42/bin/app" lies too deep.
  if (cut == std::string_view::npos || rest.find(separator, cut + 1) != std::string_view::npos) return std::nullopt;
  // "42/" ends at the separator and so names no program.
  if (cut + 1 == rest.size()) return std::nullopt;
  const auto build = LauncherLayout::ParseBuild(rest.substr(0, cut));
  if (!build) return std::nullopt;
  return static_cast<std::int32_t>(*build);
}

// Stands for a missing file: a document that can be edited, though nothing reaches the disk until
// a rewrite.
LauncherStateReading LauncherStateFile::Empty() {
  LauncherStateReading reading;
  reading.Json = Fresh();
  return reading;
}

// Carries the problem but no document, so a rewrite has nothing to start from and must refuse.
LauncherStateReading LauncherStateFile::Unusable(std::string problem) {
  LauncherStateReading reading;
  reading.Problem = std::move(problem);
  return reading;
}

// Must carry the schema number that Parse accepts, or a freshly started file would be unusable at
// the next read.
Json LauncherStateFile::Fresh() { return Json::object({{"schema", 1}}); }

// UTC in fixed-width fields down to 100 ns, so sorting names sorts by time, which
// DeleteOldSetAside relies on. 1.5 seconds after the epoch gives the prefix followed by
// 19700101T0000015000000Z.
std::string LauncherStateFile::SetAsideName(std::chrono::system_clock::time_point utc) {
  using namespace std::chrono;
  const auto ticks = duration_cast<duration<std::int64_t, std::ratio<1, 10'000'000>>>(utc.time_since_epoch()).count();
  std::int64_t seconds = ticks / 10'000'000;
  std::int64_t fraction = ticks % 10'000'000;
  // Division truncates toward zero, so a time before 1970 can leave a negative fraction. One tick
  // before the epoch gives 0 and -1, which becomes second -1 with fraction 9999999.
  if (fraction < 0) {
    fraction += 10'000'000;
    --seconds;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&whole, &parts);
  return fmt::format("{}{:04}{:02}{:02}T{:02}{:02}{:02}{:07}Z", SetAsidePrefix, parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction);
}

// One bad member refuses the whole record; only the build is required.
std::optional<TrialRecord> LauncherStateFile::ParseTrial(const Json& node) {
  if (!node.is_object()) return std::nullopt;
  const auto build = node.find("build");
  if (build == node.end()) return std::nullopt;
  TrialRecord trial;
  const auto number = TryBuild(*build);
  if (!number) return std::nullopt;
  trial.Build = *number;
  // Both counts follow one rule: absent keeps TrialRecord's default, while a negative or
  // non-integer value refuses the record.
  for (auto [key, target] : {std::pair{"unhealthy_starts", &trial.UnhealthyStarts}, std::pair{"failures", &trial.Failures}}) {
    const auto found = node.find(key);
    if (found == node.end()) continue;
    const auto count = TryInt(*found);
    if (!count || *count < 0) return std::nullopt;
    *target = *count;
  }
  const auto healthy = TryFlag(node, "healthy");
  const auto swapped = TryFlag(node, "swapped");
  if (!healthy || !swapped) return std::nullopt;
  trial.Healthy = *healthy;
  trial.Swapped = *swapped;
  return trial;
}

// Strict about the schema, minimum, bad builds and trial, where a malformed value makes the whole
// document unusable instead of passing for an absent one. Unknown members are kept in the document
// without a check.
LauncherStateReading LauncherStateFile::Parse(std::string_view text) {
  if (!base::IsValidUtf8(text)) return Unusable("not UTF-8");
  base::JsonReadOptions options;
  // The numbers' original texts travel with the reading so that RewriteLocked can hand them to the
  // writer.
  options.KeepNumberTexts = true;
  base::JsonReading parsed = base::StrictJson::Parse(text, options);
  switch (parsed.Problem) {
    case base::JsonProblem::None: break;
    case base::JsonProblem::NotUtf8: return Unusable("not UTF-8");
    case base::JsonProblem::DuplicateKey: return Unusable("a key appears twice");
    case base::JsonProblem::LoneSurrogate:
      return Unusable(FirstToken(text) != '{' ? "not a JSON object" : "not valid Unicode");
    default: return Unusable("not JSON");
  }
  Json& document = parsed.Value;
  if (!document.is_object()) return Unusable("not a JSON object");

  const auto schema = document.find("schema");
  // A missing schema, "1" in quotes and 1.0 all give no number; a plain 2 gets past this and is
  // refused by value.
  const auto schemaNumber = schema == document.end() ? std::nullopt : TryInt(*schema);
  if (!schemaNumber) return Unusable("no integer schema");
  if (*schemaNumber != 1) return Unusable("schema " + std::to_string(*schemaNumber));

  LauncherStateReading reading;
  if (const auto found = document.find("min_launcher_build"); found != document.end()) {
    reading.MinLauncherBuild = TryBuild(*found);
    if (!reading.MinLauncherBuild) return Unusable("min_launcher_build isn't a build");
  }
  if (const auto found = document.find("bad_builds"); found != document.end()) {
    if (!found->is_array()) return Unusable("bad_builds isn't a list of builds");
    // All or nothing: [5, 0] refuses the document, since 0 is no build and dropping it silently
    // would hide the damage.
    for (const Json& element : *found) {
      const auto build = TryBuild(element);
      if (!build) return Unusable("bad_builds isn't a list of builds");
      reading.BadBuilds.push_back(*build);
    }
  }
  if (const auto found = document.find("trial"); found != document.end()) {
    reading.Trial = ParseTrial(*found);
    if (!reading.Trial) return Unusable("trial isn't a trial record");
  }
  // These two are lenient: a malformed value reads as none and the rest of the document stays
  // usable.
  reading.CantWriteBuild = OptionalBuild(document, "cant_write_build");
  reading.InstalledBuild = OptionalBuild(document, "installed_build");
  reading.NumberTexts = std::move(parsed.Numbers);
  // Moved last, because the lookups above still read it through the reference.
  reading.Json = std::move(document);
  return reading;
}

LauncherStateReading LauncherStateFile::Read() const {
  FileText file = ReadWhole(path_);
  switch (file.Outcome) {
    case FileText::Kind::Missing: return Empty();
    case FileText::Kind::Failed: {
      LauncherStateReading reading = Unusable(file.Error);
      // Tells ReadHoldingLock that the content is unknown rather than bad, so the file isn't
      // replaced.
      reading.CantRead = true;
      return reading;
    }
    case FileText::Kind::Read: break;
  }
  return Parse(file.Text);
}

void LauncherStateFile::SweepTemporaries() const {
  try {
    // Limited to temporaries of the state file and its set-aside copies; those of other files in
    // the folder are left alone.
    files::Durable::SweepTemporaries(directory_, [](std::string_view target) {
      return target == FileName || target.starts_with(SetAsidePrefix);
    });
  } catch (const std::exception&) {
    // Leftovers are swept again by the next write.
  }
}

void LauncherStateFile::DeleteOldSetAside() const {
  DIR* folder = ::opendir(directory_.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(SetAsidePrefix)) names.emplace_back(name);
  }
  ::closedir(folder);
  // Oldest first, thanks to the fixed-width time in each name.
  std::sort(names.begin(), names.end());
  if (names.size() <= static_cast<std::size_t>(SetAsideKept)) return;
  // Stops short of the newest SetAsideKept names: with five names and a limit of three, i takes 0
  // and 1. A failed delete ends the pass, and the rest wait for a later one.
  for (std::size_t i = 0; i + SetAsideKept < names.size(); ++i) {
    const std::string path = files::LauncherPaths::Join('/', directory_, {names[i]});
    if (::unlink(path.c_str()) != 0) return;
  }
}

// Reads the state and repairs an unusable document by copying it aside and starting a fresh one.
// The mutex is held throughout, so no record from this process can fall between the copy and the
// replacement.
LauncherStateReading LauncherStateFile::ReadHoldingLock(const Log& log) const {
  std::lock_guard guard(LockFor(path_));
  LauncherStateReading reading = Read();
  // A file that couldn't be read may still hold good state, so it is returned as it is and not
  // replaced.
  if (reading.Writable() || reading.CantRead) return reading;

  const std::string problem = reading.Problem.value_or("");
  const std::string name = SetAsideName(utcNow_());
  std::optional<std::string> failure;
  try {
    // Read again for the raw bytes, which the parsed reading doesn't carry.
    const FileText original = ReadWhole(path_);
    if (original.Outcome == FileText::Kind::Failed) throw base::IoError(original.Error);
    // The copy must be written before the fresh document: if it fails, the exception skips the
    // second write and the original stays in place.
    durable_.WriteAtomically(files::LauncherPaths::Join('/', directory_, {name}), original.Text);
    durable_.WriteAtomically(path_, base::JsonWriter::Write(Fresh()));
  } catch (const std::exception& error) {
    failure = error.what();
  }
  SweepTemporaries();
  if (failure) {
    if (log) {
      log("[LAUNCHER] can't set " + path_ + " aside (" + problem + "): " + *failure +
          "; the launcher's state isn't recorded");
    }
    // Still the unusable reading, so the caller learns the problem and can't take the state for
    // empty.
    return reading;
  }
  if (log) log("[LAUNCHER] " + path_ + ": " + problem + "; set aside as " + name + " and a fresh one started");
  DeleteOldSetAside();
  return Empty();
}

// The mutex isn't recursive and is held while decide runs, so decide must not call a recording
// method for the same path.
bool LauncherStateFile::RewriteIf(const std::string& message, const Log& log, const Decision& decide) const {
  std::lock_guard guard(LockFor(path_));
  return RewriteLocked(message, log, decide);
}

// The caller must hold the path's lock. False means that the state wasn't recorded.
bool LauncherStateFile::RewriteLocked(const std::string& message, const Log& log, const Decision& decide) const {
  // Read under the lock rather than taken from the caller, so the edit builds on the latest record
  // and doesn't undo it.
  LauncherStateReading reading = Read();
  if (!reading.Writable()) {
    if (log) log("[LAUNCHER] " + path_ + ": " + reading.Problem.value_or("") + "; the launcher's state isn't recorded");
    return false;
  }
  // Declining the edit is no failure: nothing is written and the answer is still true.
  if (!decide(reading)) return true;
  base::JsonWriteOptions options;
  options.Escaping = base::JsonEscaping::Ascii;
  options.Numbers = &reading.NumberTexts;
  const std::string bytes = base::JsonWriter::Write(*reading.Json, options);
  try {
    durable_.WriteAtomically(path_, bytes);
  } catch (const std::exception& error) {
    if (log) log(message + ": " + error.what());
    return false;
  }
  SweepTemporaries();
  return true;
}

// Writes the file even when the change left the document as it was.
bool LauncherStateFile::Rewrite(const std::string& message, const Log& log, const Change& change) const {
  return RewriteIf(message, log, [&change](LauncherStateReading& reading) {
    change(*reading.Json);
    return true;
  });
}

// For edits to one build's trial; the change can count on a trial for that build being there.
bool LauncherStateFile::Update(std::int32_t build, const std::string& message, const Log& log,
                               const TrialChange& change) const {
  return RewriteIf(message, log, [&](LauncherStateReading& reading) {
    Json& document = *reading.Json;
    // A trial of another build is dropped with its counts and flags: if build 41 has 2 unhealthy
    // starts, an update for 42 begins at 0.
    if (!reading.Trial || reading.Trial->Build != build) document["trial"] = NewTrial(build);
    // The trial reference points into the document's own storage, so a change that adds a document
    // member may leave it dangling.
    change(document, document["trial"]);
    return true;
  });
}

// Counts a start as unhealthy until RecordHealthy clears it: two starts in a row give 1, then 2,
// and a healthy report returns the count to 0.
bool LauncherStateFile::RecordStart(std::int32_t build, const Log& log) const {
  return Update(build, "[LAUNCHER] can't record the launcher's start", log, [](Json&, Json& trial) {
    const std::int32_t starts = UnhealthyStarts(trial);
    // A count at the top of its range stays there rather than wrapping to a negative number.
    trial["unhealthy_starts"] = starts == std::numeric_limits<std::int32_t>::max() ? starts : starts + 1;
  });
}

// Leaves "failures" and "swapped" as they were.
bool LauncherStateFile::RecordHealthy(std::int32_t build, const Log& log) const {
  return Update(build, "[LAUNCHER] can't record the launcher healthy", log, [](Json&, Json& trial) {
    trial["unhealthy_starts"] = 0;
    trial["healthy"] = true;
  });
}

bool LauncherStateFile::RecordMinimum(std::int64_t minimum, const Log& log) const {
  // Kept within what TryBuild accepts, because a minimum outside it would make the next Parse
  // refuse the whole document. A minimum of 0 is stored as 1.
  const std::int64_t clamped = std::clamp<std::int64_t>(minimum, 1, LauncherLayout::MaxBuild);
  return Rewrite("[LAUNCHER] can't record the last minimum launcher build", log,
                 [clamped](Json& document) { document["min_launcher_build"] = clamped; });
}

// Holds one build only; a later record replaces the earlier one.
bool LauncherStateFile::RecordCantWrite(std::int32_t build, const Log& log) const {
  return Rewrite(fmt::format("[LAUNCHER] can't record that launcher build {} can't be swapped in", build), log,
                 [build](Json& document) { document["cant_write_build"] = build; });
}

// Unlike Update, this replaces the trial even when it is for the same build, so a repeated swap
// starts with fresh counts.
bool LauncherStateFile::BeginTrial(std::int32_t build, const Log& log) const {
  return Rewrite(fmt::format("[ENTRY] can't record the swap to launcher build {}", build), log, [build](Json& document) {
    Json trial = NewTrial(build);
    trial["swapped"] = true;
    document["trial"] = std::move(trial);
  });
}

bool LauncherStateFile::RecordBad(std::int32_t build, const Log& log) const {
  return Rewrite(fmt::format("[LAUNCHER] can't record launcher build {} as bad", build), log,
                 [build](Json& document) { AddBad(document, build); });
}

bool LauncherStateFile::ClearBad(std::int32_t build, const Log& log) const {
  return Rewrite(fmt::format("[LAUNCHER] can't clear launcher build {}'s bad record", build), log, [build](Json& document) {
    const auto found = document.find("bad_builds");
    if (found == document.end() || !found->is_array()) return;
    // Runs from the end so that an erase doesn't shift elements still to be visited. Clearing 7
    // from [7, 5, 7] erases index 2, keeps 1 and erases 0, leaving [5].
    for (std::size_t i = found->size(); i-- > 0;) {
      if (TryInt((*found)[i]) == build) found->erase(i);
    }
    // An emptied list is removed, which Parse reads the same as an empty one.
    if (found->empty()) document.erase("bad_builds");
  });
}

bool LauncherStateFile::RecordInstalled(std::int32_t build, bool clearBad, const Log& log) const {
  return Rewrite(fmt::format("[LAUNCHER] can't record launcher build {} as installed", build), log,
                 [build, clearBad](Json& document) {
                   // Both edits go out in one atomic write, so the file can't show one without the
                   // other. clearBad forgets every bad build, not just this one.
                   document["installed_build"] = build;
                   if (clearBad) document.erase("bad_builds");
                 });
}

}  // namespace velkorand::launcher::core::packaging
