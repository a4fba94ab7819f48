#include "launcher/core/updates/ManifestRules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "launcher/core/base/ShownText.h"

namespace velkorand::launcher::core::updates {
namespace {

// Paths and names come from the manifest: shown escaped, so a NUL or a line break stays visible.
std::string Quoted(std::string_view text) { return base::ShownText::Quoted(text); }

// The characters of names in a release: 0-9, A-Z, a-z, "_", "+", "-" and ".".
constexpr std::array<bool, 256> NameCharacters = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_+-.")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

bool IsNameCharacter(char c) { return NameCharacters[static_cast<unsigned char>(c)]; }

// Calls `visit` with every part of `text` between "/" separators, empty parts included; stops
// early when it answers false.
template <typename Visit>
bool ForEachPart(std::string_view text, Visit&& visit) {
  // By hand: the parts are short, and a library search per part costs more than the part.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    if (!visit(text.substr(start, i - start))) return false;
    start = i + 1;
  }
  return visit(text.substr(start));
}

// Eight bytes of text at `at` (fewer at its end, padded with zeros) with A-Z folded to a-z.
std::uint64_t FoldedWord(std::string_view text, std::size_t at) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, text.size() - at));
  // Per byte, without carries between bytes: the high bit marks an ASCII byte from A to Z.
  const std::uint64_t low = word & ~highs;
  const std::uint64_t fromA = low + ones * (0x80 - 'A');
  const std::uint64_t pastZ = low + ones * (0x80 - 'Z' - 1);
  const std::uint64_t capitals = fromA & ~pastZ & ~word & highs;
  return word | (capitals >> 2);
}

// Eight bytes of text at `at`, as they are.
std::uint64_t Word(std::string_view text, std::size_t at) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, text.size() - at));
  return word;
}

// Names are short: comparing them in place beats a library call per name.
bool Same(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); at += 8) {
    if (Word(a, at) != Word(b, at)) return false;
  }
  return true;
}

bool SameFolded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); at += 8) {
    if (FoldedWord(a, at) != FoldedWord(b, at)) return false;
  }
  return true;
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9, in any case: the part of a name before its first ".".
bool IsDeviceStem(std::string_view stem) {
  const auto is = [&](std::string_view name) { return SameFolded(stem.substr(0, name.size()), name); };
  if (stem.size() == 3) return is("con") || is("prn") || is("aux") || is("nul");
  return stem.size() == 4 && stem[3] >= '0' && stem[3] <= '9' && (is("com") || is("lpt"));
}

constexpr std::uint32_t Root = 0;
constexpr std::int32_t NoEntry = -1;

// One path of the release, folded. Directories exist only as proper prefixes of entry paths.
struct Node {
  std::uint32_t Parent = Root;
  std::int32_t Entry = NoEntry;        // the entry with this folded path
  std::int32_t DirectoryOf = NoEntry;  // the entry whose prefix first named this directory...
  std::uint32_t DirectoryLength = 0;   // ...and that prefix's length
  std::uint32_t Hash = 0;              // of the parent and the folded component
  bool IsLink = false;                 // the entry is a symbolic link
  std::string_view DirectoryName;      // the directory's last component as first spelled
  std::string_view Name;               // the component as first met, which the index compares
};

// The nodes of a release's tree, in blocks that never move: the tree grows to its size without
// copying itself, and without holding twice its size while it does.
class NodeList {
 public:
  Node& operator[](std::uint32_t number) noexcept { return blocks_[number >> Shift][number & Mask]; }
  const Node& operator[](std::uint32_t number) const noexcept { return blocks_[number >> Shift][number & Mask]; }
  std::uint32_t size() const noexcept { return count_; }
  Node& emplace_back() {
    if ((count_ & Mask) == 0) blocks_.push_back(std::make_unique<Node[]>(Mask + 1));
    return (*this)[count_++];
  }

 private:
  static constexpr std::uint32_t Shift = 10;
  static constexpr std::uint32_t Mask = (1u << Shift) - 1;
  std::vector<std::unique_ptr<Node[]>> blocks_;
  std::uint32_t count_ = 0;
};

std::uint32_t HashOf(std::uint32_t parent, std::string_view part) noexcept {
  std::uint64_t hash = (static_cast<std::uint64_t>(parent) << 32 | part.size()) * 0x9E3779B97F4A7C15ull;
  for (std::size_t at = 0; at < part.size(); at += 8) {
    hash = (hash ^ FoldedWord(part, at)) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 29;
  }
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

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
// components, so that each prefix and each step of a link is one lookup. The tree's index is
// open addressing over node numbers, comparing names folded in place: a release of 100 000
// files is checked without an allocation per path.
class Section {
 public:
  explicit Section(const std::vector<ManifestEntry>& entries)
      : entries_(entries), entryNodes_(entries.size(), Root), linkSlots_(entries.size(), NoEntry) {
    nodes_.emplace_back();
    // What is known of walks is kept for links only, most entries being files.
    std::size_t links = 0;
    for (const ManifestEntry& entry : entries) links += entry.IsSymlink() ? 1 : 0;
    known_.reserve(links);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].IsSymlink()) continue;
      linkSlots_[i] = static_cast<std::int32_t>(known_.size());
      known_.emplace_back();
    }
    // Room for a node a path at less than half load; directories beyond that grow it. A small
    // index stays in the cache: a path's lookup waits on nothing but its own slot.
    std::size_t size = 16;
    while (size < 2 * entries.size() + 2) size *= 2;
    index_.assign(size, 0);
  }

  // Every path enters the tree, and every directory is noted as its first path names it. A path
  // through another entry or a directory spelled two ways is only noted here: the directory
  // pass then finds which fault comes first.
  void AddEntries() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Prefetch(i + Ahead);
      const std::string& path = entries_[i].Path;
      // A path that breaks the rule ends the check, so its components may enter the tree first.
      std::uint32_t node = Root;
      std::size_t start = 0;
      for (std::size_t at = 0;; ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string_view part(path.data() + start, at - start);
        if (!ManifestRules::IsValidComponent(part)) throw ManifestRules::Invalid("path " + Quoted(path));
        if (part.size() > ManifestRules::MaxComponentBytes) {
          throw ManifestRules::Invalid(fmt::format("path {} has a name of more than {} bytes, which no file system can hold",
                                                   Quoted(path), ManifestRules::MaxComponentBytes));
        }
        node = ChildOrNew(node, part);
        if (at == path.size()) break;
        NoteDirectory(node, i, at, part);
        start = at + 1;
      }
      Node& here = nodes_[node];
      if (here.Entry != NoEntry) throw ManifestRules::Invalid("two paths are " + Quoted(path) + " ignoring case");
      here.Entry = static_cast<std::int32_t>(i);
      here.IsLink = entries_[i].IsSymlink();
      troubled_ |= here.DirectoryOf != NoEntry;
      entryNodes_[i] = node;
    }
  }

  // Runs only when AddEntries noted a fault, and then finds the first in the order of entries and
  // of their prefixes. Without one, AddEntries has noted every directory as this pass would.
  void CheckDirectories() {
    if (!troubled_) return;
    for (std::uint32_t number = 0; number < nodes_.size(); ++number) {
      Node& node = nodes_[number];
      node.DirectoryOf = NoEntry;
      node.DirectoryLength = 0;
      node.DirectoryName = {};
    }
    std::vector<std::uint32_t> above;  // the nodes of an entry's directories, deepest first
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Prefetch(i + Ahead);
      const std::string_view path = entries_[i].Path;
      above.clear();
      for (std::uint32_t up = nodes_[entryNodes_[i]].Parent; up != Root; up = nodes_[up].Parent) above.push_back(up);
      std::size_t start = 0;
      for (std::size_t slash = 0; slash < path.size(); ++slash) {
        if (path[slash] != '/') continue;
        const std::string_view part = path.substr(start, slash - start);
        start = slash + 1;
        const std::uint32_t node = above.back();
        above.pop_back();
        Node& here = nodes_[node];
        const std::string_view prefix = path.substr(0, slash);
        if (here.Entry != NoEntry) {
          throw ManifestRules::Invalid(Quoted(path) + " passes through the entry " + Quoted(prefix));
        }
        if (here.DirectoryOf == NoEntry) {
          here.DirectoryOf = static_cast<std::int32_t>(i);
          here.DirectoryLength = static_cast<std::uint32_t>(slash);
          here.DirectoryName = part;
        } else if (!Same(here.DirectoryName, part)) {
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
      if (walk.Outcome == LinkWalk::Result::Reached && walk.End != Root) continue;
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
  void NoteDirectory(std::uint32_t number, std::size_t entry, std::size_t slash, std::string_view part) {
    Node& node = nodes_[number];
    troubled_ |= node.Entry != NoEntry;
    if (node.DirectoryOf == NoEntry) {
      node.DirectoryOf = static_cast<std::int32_t>(entry);
      node.DirectoryLength = static_cast<std::uint32_t>(slash);
      node.DirectoryName = part;
    } else {
      troubled_ |= !Same(node.DirectoryName, part);
    }
  }

  // Each pass over the entries waits on memory rather than on work: the paths lie wherever the
  // allocator put them. Asking for a path a few entries early hides most of that wait.
  static constexpr std::size_t Ahead = 8;

  void Prefetch(std::size_t entry) const noexcept {
    if (entry < entries_.size()) __builtin_prefetch(entries_[entry].Path.data());
  }

  std::optional<std::uint32_t> Child(std::uint32_t parent, std::string_view part) const {
    return Child(parent, part, HashOf(parent, part));
  }

  std::optional<std::uint32_t> Child(std::uint32_t parent, std::string_view part, std::uint32_t hash) const {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = hash & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
      const Node& node = nodes_[index_[slot]];
      if (node.Hash == hash && node.Parent == parent && SameFolded(node.Name, part)) return index_[slot];
    }
    return std::nullopt;
  }

  std::uint32_t ChildOrNew(std::uint32_t parent, std::string_view part) {
    const std::uint32_t hash = HashOf(parent, part);
    if (const std::optional<std::uint32_t> found = Child(parent, part, hash)) return *found;
    if (2 * (nodes_.size() + 1) > index_.size()) Grow();
    const auto number = static_cast<std::uint32_t>(nodes_.size());
    Node& node = nodes_.emplace_back();
    node.Parent = parent;
    node.Name = part;
    node.Hash = hash;
    Place(number);
    return number;
  }

  void Place(std::uint32_t number) {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = nodes_[number].Hash & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = number;
  }

  void Grow() {
    index_.assign(index_.size() * 2, 0);
    for (std::uint32_t number = 1; number < nodes_.size(); ++number) Place(number);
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
    const KnownWalk& known = known_[static_cast<std::size_t>(linkSlots_[index])];
    if (known.Known) {
      if (known.Walk.Outcome != LinkWalk::Result::TooLong) {
        return known.Walk.Follows <= budget ? known.Walk : TooLong();
      }
      if (budget <= known.Budget) return TooLong();
    }
    // Each call with a smaller budget goes one level deeper, so no chain nests past the budget.
    LinkWalk walk = WalkTarget(*entries_[index].SymlinkTarget, nodes_[entryNodes_[index]].Parent, budget);
    known_[static_cast<std::size_t>(linkSlots_[index])] = KnownWalk{true, budget, walk};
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
    // Past the directory pass, each path has one spelling: the one the tree met first.
    if (!Same(node.Name, part)) {
      return Failed(" spells " + Quoted(SpellingOf(*child)) + " as " + Quoted(Joined(walk.End, part)), walk.Follows);
    }
    if (node.Entry == NoEntry || !node.IsLink) {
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
  NodeList nodes_;
  std::vector<std::uint32_t> entryNodes_;
  std::vector<std::int32_t> linkSlots_;  // each link's place in known_
  std::vector<KnownWalk> known_;
  std::vector<std::uint32_t> index_;  // 0 is empty: the root is nobody's child
  bool troubled_ = false;             // AddEntries noted a fault of the directory pass
};

}  // namespace

bool ManifestRules::IsDeviceName(std::string_view text) { return IsDeviceStem(text.substr(0, text.find('.'))); }

bool ManifestRules::IsValidVersion(std::string_view text) {
  if (text.empty() || text.size() > 64 || text == "." || text == ".." || text.back() == '.') return false;
  for (const char c : text) {
    if (!IsNameCharacter(c)) return false;
  }
  return !IsDeviceName(text);
}

bool ManifestRules::IsValidComponent(std::string_view text) {
  if (text.empty() || text == "." || text == ".." || text.back() == '.' || text.back() == ' ') return false;
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && dot == std::string_view::npos) dot = i;
    if (c != ' ' && !IsNameCharacter(c)) return false;
  }
  // Windows drops a space before the extension: "name .txt" would land as another file's name.
  if (dot != std::string_view::npos && dot > 0 && text[dot - 1] == ' ') return false;
  const std::size_t stem = std::min(dot, text.size());
  return (stem != 3 && stem != 4) || !IsDeviceStem(text.substr(0, stem));
}

bool ManifestRules::IsValidPath(std::string_view text) {
  return ForEachPart(text, [](std::string_view part) { return IsValidComponent(part); });
}

std::string ManifestRules::Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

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
