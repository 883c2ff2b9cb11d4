/*
 * Drives DeleteTreeWith through FakeTree, an in-memory ITreeOperations that stores nodes by full
 * path and logs every examine, list and removal. Each case builds a tree, then runs the deletion
 * on "W". A case may first override what List reports for a folder, to imitate an entry swapped
 * after the listing. After the run, the test compares the ordered removal log, checks that every
 * touched path lies inside "W", and checks that no link was ever listed. IsPlainEntryName is
 * checked on its own against names like those the listing case skips.
 */
#include "core/support/delete_tree.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// An in-memory tree: full path -> kind, plus what each link points to. Records every operation
// so that a test sees exactly what was deleted.
class FakeTree : public ITreeOperations {
 public:
  // Overwrites any earlier kind for the same path. No parent folder is added, so Examine reports
  // kMissing for any folder a test did not add.
  void Add(const std::wstring& path, TreeNodeKind kind) { nodes_[path] = kind; }
  // The listing of `folder` as the lister reports it (may differ from the nodes: a swap since).
  void Listing(const std::wstring& folder, std::vector<TreeEntry> entries) {
    listings_[folder] = std::move(entries);
  }

  // Logs the path, then answers from nodes_ alone, giving kMissing for a path never added or
  // already removed.
  TreeNodeKind Examine(const std::wstring& path) override {
    examined_.push_back(path);
    auto it = nodes_.find(path);
    return it == nodes_.end() ? TreeNodeKind::kMissing : it->second;
  }
  std::vector<TreeEntry> List(const std::wstring& folder) override {
    listed_.push_back(folder);
    auto node = nodes_.find(folder);
    // Listing a path the tree holds as a link means the deletion walked into it. The flag lets
    // each case assert that this never happens.
    if (node != nodes_.end() && node->second == TreeNodeKind::kLink)
      listed_a_link_ = true;
    // An override set through Listing wins even when it no longer matches nodes_. This is how the
    // swap cases hand the deletion a stale kind.
    auto it = listings_.find(folder);
    if (it != listings_.end())
      return it->second;
    // Otherwise the direct children of the folder.
    std::vector<TreeEntry> entries;
    // With no override, children are paths that start with the folder plus a backslash and hold no
    // further backslash. For "W", "W\a" is listed as "a" but "W\a\f.png" is not. std::map order
    // makes the listing sorted by name.
    const std::wstring prefix = folder + L"\\";
    for (const auto& node : nodes_) {
      if (node.first.compare(0, prefix.size(), prefix) == 0 &&
          node.first.find(L'\\', prefix.size()) == std::wstring::npos) {
        entries.push_back({node.first.substr(prefix.size()), node.second});
      }
    }
    return entries;
  }
  bool DeleteFileAt(const std::wstring& path) override { return Take(path, "file"); }
  // Refuses while any node still lies under the path, like a real folder removal that fails on a
  // non-empty folder.
  bool RemoveEmptyFolder(const std::wstring& path) override {
    const std::wstring prefix = path + L"\\";
    for (const auto& node : nodes_) {
      if (node.first.compare(0, prefix.size(), prefix) == 0)
        return false;  // not empty
    }
    return Take(path, "folder");
  }
  bool RemoveLink(const std::wstring& path) override { return Take(path, "link"); }

  bool Has(const std::wstring& path) const { return nodes_.count(path) != 0; }
  const std::vector<std::string>& removed() const { return removed_; }
  // True when a link was ever listed: what lies behind it was reached.
  bool listed_a_link() const { return listed_a_link_; }
  // Every path the deletion touched (examined, listed or removed).
  std::vector<std::wstring> touched() const {
    std::vector<std::wstring> all = examined_;
    all.insert(all.end(), listed_.begin(), listed_.end());
    all.insert(all.end(), removed_paths_.begin(), removed_paths_.end());
    return all;
  }

 private:
  // Logs the attempt before erasing, so removed() also shows an attempt on a path the tree never
  // held; in that case the return is false. Each wide character is cast to char, which is enough
  // for the ASCII paths used here.
  bool Take(const std::wstring& path, const char* what) {
    removed_.push_back(std::string(what) + ":" + std::string(path.begin(), path.end()));
    removed_paths_.push_back(path);
    return nodes_.erase(path) != 0;
  }
  std::map<std::wstring, TreeNodeKind> nodes_;
  std::map<std::wstring, std::vector<TreeEntry>> listings_;
  std::vector<std::wstring> examined_, listed_, removed_paths_;
  std::vector<std::string> removed_;
  bool listed_a_link_ = false;
};

using K = TreeNodeKind;

// Whatever the tree holds, nothing outside `root` (the folder asked for) is ever touched.
void ExpectStaysInside(const FakeTree& tree, const std::wstring& root) {
  for (const auto& path : tree.touched()) {
    // Comparing against root plus a backslash keeps a sibling such as "Wx" from counting as inside
    // "W".
    const bool inside = path == root || path.compare(0, root.size() + 1, root + L"\\") == 0;
    EXPECT_TRUE(inside) << std::string(path.begin(), path.end());
  }
}

TEST(DeleteTreeRules, LinksAreRemovedThemselvesAndTheirTargetsSurvive) {
  const struct {
    const char* name;
    std::function<void(FakeTree&)> build;
    bool result;
    std::vector<std::string> removed;  // in order
  } kCases[] = {
      {"plain tree",
       [](FakeTree& t) {
         // Children go before their folder and in map order. So "W\a\f.png" and "W\a" go before
         // "W\top.txt", and "W" itself goes last.
         t.Add(L"W", K::kFolder);
         t.Add(L"W\\a", K::kFolder);
         t.Add(L"W\\a\\f.png", K::kFile);
         t.Add(L"W\\top.txt", K::kFile);
       },
       true,
       {"file:W\\a\\f.png", "folder:W\\a", "file:W\\top.txt", "folder:W"}},
      {"junction inside, pointing at a system folder",
       [](FakeTree& t) {
         t.Add(L"W", K::kFolder);
         t.Add(L"W\\j", K::kLink);
         // The System32 file lies behind the link. The expected log shows only the link itself
         // removed, and ExpectStaysInside fails if that file's path was ever touched.
         t.Add(L"C:\\Windows\\System32\\x.dll", K::kFile);
       },
       true,
       {"link:W\\j", "folder:W"}},
      {"link deeper down",
       [](FakeTree& t) {
         t.Add(L"W", K::kFolder);
         t.Add(L"W\\a", K::kFolder);
         t.Add(L"W\\a\\j", K::kLink);
       },
       true,
       {"link:W\\a\\j", "folder:W\\a", "folder:W"}},
      {"the path asked for is itself a link", [](FakeTree& t) { t.Add(L"W", K::kLink); }, true,
       {"link:W"}},
      {"a folder swapped for a link after the listing",
       [](FakeTree& t) {
         t.Add(L"W", K::kFolder);
         // nodes_ holds a link while the forced listing says folder. The expected "link:W\a" shows
         // that the kind found at deletion time decides how the entry is removed, not the listed
         // kind.
         t.Add(L"W\\a", K::kLink);
         t.Listing(L"W", {{L"a", K::kFolder}});
       },
       true,
       {"link:W\\a", "folder:W"}},
      {"a file swapped for a link after the listing",
       [](FakeTree& t) {
         t.Add(L"W", K::kFolder);
         t.Add(L"W\\f", K::kLink);
         t.Listing(L"W", {{L"f", K::kFile}});
       },
       true,
       {"link:W\\f", "folder:W"}},
      {"names that would lead out of the folder are left alone",
       [](FakeTree& t) {
         t.Add(L"W", K::kFolder);
         // Of these names only "ok.txt" is plain. The others are skipped, and skipping them still
         // lets the call return true.
         t.Listing(L"W", {{L"..", K::kFolder},
                          {L".", K::kFolder},
                          {L"", K::kFile},
                          {L"..\\..\\Windows", K::kFolder},
                          {L"a/../../x", K::kFile},
                          {L"C:x", K::kFile},
                          {L"*", K::kFile},
                          {L"ok.txt", K::kFile}});
         t.Add(L"W\\ok.txt", K::kFile);
       },
       true,
       {"file:W\\ok.txt", "folder:W"}},
      {"a lone file", [](FakeTree& t) { t.Add(L"W", K::kFile); }, true, {"file:W"}},
      {"nothing there", [](FakeTree&) {}, true, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTree tree;
    c.build(tree);
    EXPECT_EQ(DeleteTreeWith(L"W", tree), c.result);
    EXPECT_EQ(tree.removed(), c.removed);
    ExpectStaysInside(tree, L"W");
    EXPECT_FALSE(tree.listed_a_link());
  }
}

TEST(DeleteTreeRules, EmptyPathAndAFolderThatStaysAreFailures) {
  FakeTree tree;
  // An empty path fails without any removal.
  EXPECT_FALSE(DeleteTreeWith(L"", tree));
  EXPECT_TRUE(tree.removed().empty());

  // An entry that cannot be deleted keeps the folder: false, and the rest still goes.
  FakeTree stuck;
  stuck.Add(L"W", K::kFolder);
  stuck.Add(L"W\\a.txt", K::kFile);
  stuck.Add(L"W\\b.txt", K::kFile);
  // The ".." entry is skipped. "W\locked" exists in nodes_ but not in the listing, so it stays,
  // the removal of "W" is refused, and the call returns false after still deleting both listed
  // files.
  stuck.Listing(L"W", {{L"a.txt", K::kFile}, {L"b.txt", K::kFile}, {L"..", K::kFolder}});
  stuck.Add(L"W\\locked", K::kFile);  // not in the listing: never deleted
  EXPECT_FALSE(DeleteTreeWith(L"W", stuck));
  EXPECT_FALSE(stuck.Has(L"W\\a.txt"));
  EXPECT_FALSE(stuck.Has(L"W\\b.txt"));
  EXPECT_TRUE(stuck.Has(L"W"));
}

TEST(DeleteTreeRules, PlainEntryNames) {
  const struct {
    const wchar_t* name;
    bool plain;
  } kCases[] = {
      {L"a.txt", true},  {L"..a", true},   {L"TavrinPkg_1", true}, {L"", false},
      {L".", false},     {L"..", false},   {L"a\\b", false},       {L"a/b", false},
      {L"C:", false},    {L"a?", false},   {L"*", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(IsPlainEntryName(c.name), c.plain) << std::string(c.name, c.name + wcslen(c.name));
}

}  // namespace
}  // namespace tavrin
