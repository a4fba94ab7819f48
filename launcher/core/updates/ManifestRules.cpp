#include "launcher/core/updates/ManifestRules.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "launcher/core/base/Ascii.h"

namespace velkorand::launcher::core::updates {
namespace {

std::string Quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

bool IsNameCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '+' ||
         c == '-' || c == '.';
}

// Calls `visit` with every part of `text` between "/" separators, empty parts included; stops
// early when it answers false.
template <typename Visit>
bool ForEachPart(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string_view part = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!visit(part)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

constexpr std::uint32_t Root = 0;
constexpr std::int32_t NoEntry = -1;

// One path of the release, folded. Directories exist only as proper prefixes of entry paths.
struct Node {
  std::uint32_t Parent = Root;
  std::int32_t Entry = NoEntry;        // the entry with this folded path
  std::int32_t DirectoryOf = NoEntry;  // the entry whose prefix first named this directory...
  std::size_t DirectoryLength = 0;     // ...and that prefix's length
  std::string_view DirectoryName;      // the directory's last component as first spelled
};

// The end of walking a link target: a place in the release (and whether it is a regular file),
// a refusal, or a chain longer than the budget. `Follows` counts the further links followed.
struct LinkWalk {
  enum class Result { Reached, Failed, TooLong };
  Result Outcome = Result::Reached;
  std::uint32_t End = Root;
  bool File = false;
  int Follows = 0;
  std::string Rest;
};

// What one link's walk came to, so that many links through one long chain cost no more than the
// chain. A finished walk holds for any budget of at least its follows; a walk that ran out holds
// for any budget up to the one it had.
struct KnownWalk {
  bool Known = false;
  int Budget = 0;
  LinkWalk Walk;
};

// The working state of one release check: every path of the release in a tree of folded
// components, so that each prefix and each step of a link is one lookup.
class Section {
 public:
  explicit Section(const std::vector<ManifestEntry>& entries)
      : entries_(entries), entryNodes_(entries.size(), Root), known_(entries.size()) {
    nodes_.emplace_back();
    children_.reserve(entries.size() * 2);
  }

  void AddEntries() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string& path = entries_[i].Path;
      if (!ManifestRules::IsValidPath(path)) throw ManifestRules::Invalid("path " + Quoted(path));
      std::uint32_t node = Root;
      ForEachPart(path, [&](std::string_view part) {
        node = ChildOrNew(node, part);
        return true;
      });
      if (nodes_[node].Entry != NoEntry) throw ManifestRules::Invalid("two paths are " + Quoted(path) + " ignoring case");
      nodes_[node].Entry = static_cast<std::int32_t>(i);
      entryNodes_[i] = node;
    }
  }

  void CheckDirectories() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string_view path = entries_[i].Path;
      std::uint32_t node = Root;
      std::size_t start = 0;
      for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const std::string_view part = path.substr(start, slash - start);
        start = slash + 1;
        node = *Child(node, part);
        Node& here = nodes_[node];
        const std::string_view prefix = path.substr(0, slash);
        if (here.Entry != NoEntry) {
          throw ManifestRules::Invalid(Quoted(path) + " passes through the entry " + Quoted(prefix));
        }
        if (here.DirectoryOf == NoEntry) {
          here.DirectoryOf = static_cast<std::int32_t>(i);
          here.DirectoryLength = slash;
          here.DirectoryName = part;
        } else if (here.DirectoryName != part) {
          // The folded prefixes before this one matched their first spelling exactly, so the last
          // component decides.
          throw ManifestRules::Invalid("directories " + Quoted(prefix) + " and " + Quoted(SpellingOf(node)) +
                                       " differ only in case");
        }
      }
    }
  }

  void ResolveLinks() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].IsSymlink()) continue;
      const LinkWalk walk = WalkLink(i, ManifestRules::MaxLinks - 1);
      const std::string link = "symlink " + Quoted(entries_[i].Path);
      switch (walk.Outcome) {
        case LinkWalk::Result::TooLong:
          throw ManifestRules::Invalid(fmt::format("{} follows more than {} links", link, ManifestRules::MaxLinks));
        case LinkWalk::Result::Failed: throw ManifestRules::Invalid(link + walk.Rest);
        case LinkWalk::Result::Reached:
          if (walk.End == Root) throw ManifestRules::Invalid(link + " resolves to the version directory itself");
          break;
      }
    }
  }

  void CheckLaunch(const std::string& launch) {
    const auto refuse = [&]() { return ManifestRules::Invalid("launch " + Quoted(launch) + " isn't a file of the version"); };
    if (!ManifestRules::IsValidPath(launch)) throw refuse();
    std::optional<std::uint32_t> node = Root;
    ForEachPart(launch, [&](std::string_view part) {
      node = Child(*node, part);
      return node.has_value();
    });
    if (!node) throw refuse();
    const std::int32_t entry = nodes_[*node].Entry;
    if (entry == NoEntry || entries_[entry].Path != launch || entries_[entry].IsSymlink()) throw refuse();
  }

 private:
  void KeyOf(std::uint32_t parent, std::string_view part) {
    key_.resize(sizeof parent);
    std::memcpy(key_.data(), &parent, sizeof parent);
    for (const char c : part) key_ += base::Ascii::Lower(c);
  }

  std::optional<std::uint32_t> Child(std::uint32_t parent, std::string_view part) {
    KeyOf(parent, part);
    const auto found = children_.find(key_);
    if (found == children_.end()) return std::nullopt;
    return found->second;
  }

  std::uint32_t ChildOrNew(std::uint32_t parent, std::string_view part) {
    KeyOf(parent, part);
    const auto [slot, added] = children_.try_emplace(key_, static_cast<std::uint32_t>(nodes_.size()));
    if (added) {
      nodes_.emplace_back();
      nodes_.back().Parent = parent;
    }
    return slot->second;
  }

  // The path of a node as the release spells it.
  std::string SpellingOf(std::uint32_t node) const {
    if (node == Root) return {};
    const Node& here = nodes_[node];
    if (here.Entry != NoEntry) return entries_[here.Entry].Path;
    return entries_[here.DirectoryOf].Path.substr(0, here.DirectoryLength);
  }

  std::string Joined(std::uint32_t node, std::string_view part) const {
    return node == Root ? std::string(part) : SpellingOf(node) + "/" + std::string(part);
  }

  static LinkWalk Failed(std::string rest, int follows) {
    LinkWalk walk;
    walk.Outcome = LinkWalk::Result::Failed;
    walk.Rest = std::move(rest);
    walk.Follows = follows;
    return walk;
  }

  static LinkWalk TooLong() {
    LinkWalk walk;
    walk.Outcome = LinkWalk::Result::TooLong;
    return walk;
  }

  // Walks the target of entry `index` from its folder with `budget` further links allowed.
  LinkWalk WalkLink(std::size_t index, int budget) {
    const KnownWalk& known = known_[index];
    if (known.Known) {
      if (known.Walk.Outcome != LinkWalk::Result::TooLong) {
        return known.Walk.Follows <= budget ? known.Walk : TooLong();
      }
      if (budget <= known.Budget) return TooLong();
    }
    // Each call with a smaller budget goes one level deeper, so no chain nests past the budget.
    LinkWalk walk = WalkTarget(*entries_[index].SymlinkTarget, nodes_[entryNodes_[index]].Parent, budget);
    known_[index] = KnownWalk{true, budget, walk};
    return walk;
  }

  LinkWalk WalkTarget(std::string_view target, std::uint32_t from, int budget) {
    if (target.empty() || target.front() == '/') return Failed(" has an absolute or empty target", 0);
    LinkWalk walk;
    walk.End = from;
    std::optional<LinkWalk> stop;
    ForEachPart(target, [&](std::string_view part) {
      if (walk.File) {
        stop = Failed(" goes on past a file", walk.Follows);
        return false;
      }
      if (part.empty() || part == ".") return true;
      if (part == "..") {
        if (walk.End == Root) {
          stop = Failed(" leaves the version directory", walk.Follows);
          return false;
        }
        walk.End = nodes_[walk.End].Parent;
        return true;
      }
      if (!ManifestRules::IsValidComponent(part)) {
        stop = Failed(" has the target " + Quoted(target), walk.Follows);
        return false;
      }
      stop = Step(walk, part, budget);
      return !stop.has_value();
    });
    return stop ? std::move(*stop) : walk;
  }

  // Moves `walk` on to the component `part`; answers the end of the walk when it ends here.
  std::optional<LinkWalk> Step(LinkWalk& walk, std::string_view part, int budget) {
    const std::optional<std::uint32_t> child = Child(walk.End, part);
    if (!child || (nodes_[*child].Entry == NoEntry && nodes_[*child].DirectoryOf == NoEntry)) {
      return Failed(" names " + Quoted(Joined(walk.End, part)) + ", which isn't in the version", walk.Follows);
    }
    const Node& node = nodes_[*child];
    const std::string_view spelled = node.Entry != NoEntry ? LastComponent(entries_[node.Entry].Path) : node.DirectoryName;
    if (spelled != part) {
      return Failed(" spells " + Quoted(SpellingOf(*child)) + " as " + Quoted(Joined(walk.End, part)), walk.Follows);
    }
    if (node.Entry == NoEntry || !entries_[node.Entry].IsSymlink()) {
      walk.End = *child;
      walk.File = node.Entry != NoEntry;
      return std::nullopt;
    }
    if (walk.Follows == budget) return TooLong();
    ++walk.Follows;
    const LinkWalk inner = WalkLink(static_cast<std::size_t>(node.Entry), budget - walk.Follows);
    if (inner.Outcome == LinkWalk::Result::TooLong) return TooLong();
    walk.Follows += inner.Follows;
    if (inner.Outcome == LinkWalk::Result::Failed) return Failed(inner.Rest, walk.Follows);
    walk.End = inner.End;
    walk.File = inner.File;
    return std::nullopt;
  }

  const std::vector<ManifestEntry>& entries_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> entryNodes_;
  std::vector<KnownWalk> known_;
  std::unordered_map<std::string, std::uint32_t> children_;
  std::string key_;
};

}  // namespace

bool ManifestRules::IsDeviceName(std::string_view text) {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> built = {"con", "prn", "aux", "nul"};
    for (char digit = '0'; digit <= '9'; ++digit) {
      built.insert(std::string("com") + digit);
      built.insert(std::string("lpt") + digit);
    }
    return built;
  }();
  const std::string_view stem = text.substr(0, text.find('.'));
  // Every device name has three or four letters; most names are longer and need no lookup.
  return (stem.size() == 3 || stem.size() == 4) && names.contains(Fold(stem));
}

bool ManifestRules::IsValidVersion(std::string_view text) {
  if (text.empty() || text.size() > 64 || text == "." || text == ".." || text.back() == '.') return false;
  for (const char c : text) {
    if (!IsNameCharacter(c)) return false;
  }
  return !IsDeviceName(text);
}

bool ManifestRules::IsValidComponent(std::string_view text) {
  if (text.empty() || text == "." || text == ".." || text.back() == '.' || text.back() == ' ') return false;
  // Windows drops a space before the extension: "name .txt" would land as another file's name.
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos && dot > 0 && text[dot - 1] == ' ') return false;
  for (const char c : text) {
    if (c != ' ' && !IsNameCharacter(c)) return false;
  }
  return !IsDeviceName(text);
}

bool ManifestRules::IsValidPath(std::string_view text) {
  return ForEachPart(text, [](std::string_view part) { return IsValidComponent(part); });
}

std::string ManifestRules::Fold(std::string_view text) { return base::Ascii::Lower(text); }

void ManifestRules::CheckEntries(const std::vector<ManifestEntry>& entries, const std::string& launch) {
  Section section(entries);
  section.AddEntries();
  section.CheckDirectories();
  section.ResolveLinks();
  section.CheckLaunch(launch);
}

ManifestRefusedException ManifestRules::Invalid(const std::string& detail) {
  return ManifestRefusedException(ManifestRefusal::Invalid, "the manifest is invalid: " + detail);
}

}  // namespace velkorand::launcher::core::updates
