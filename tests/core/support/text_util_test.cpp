/*
 * Pins down the text and path helpers with table-driven cases. Where a helper has narrow and wide
 * forms, each row is widened byte for byte and checked again, so the two forms must agree. The
 * tables fix the edge behaviour callers rely on: empty pieces are dropped, empty or missing finds
 * give -1, integers parse like scanf and clamp at the limits, drive, share and literal roots stay
 * whole, and bad install paths and escaping relative names are refused.
 */
#include "core/support/text_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Any character of the delimiter set splits the text. A run of delimiters, or one at either end,
// yields no empty piece: "a..b." gives {"a", "b"}, and "...." gives nothing at all.
TEST(SplitAny, DropsEmptyPiecesInBothForms) {
  struct Case {
    std::string text, delimiters;
    std::vector<std::string> pieces;
  };
  // The "\r\n" row splits on either character, so the blank line ending the headers adds no piece.
  // With an empty delimiter set the whole text comes back as one piece.
  const Case cases[] = {
      {"a..b.", ".", {"a", "b"}},
      {"", ".", {}},
      {"....", ".", {}},
      {"C:\\Program Files\\", "\\", {"C:", "Program Files"}},
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", "\r\n", {"HTTP/1.1 200 OK", "A: b"}},
      {"http://a:8/x//y", "/", {"http:", "a:8", "x", "y"}},
      {"abc", "", {"abc"}},
      {"a;b=c", ";=", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitAny(c.text, c.delimiters), c.pieces) << c.text;
    std::vector<std::wstring> wide_pieces;
    for (const auto& p : c.pieces)
      wide_pieces.emplace_back(p.begin(), p.end());
    EXPECT_EQ(SplitAny(std::wstring(c.text.begin(), c.text.end()),
                       std::wstring(c.delimiters.begin(), c.delimiters.end())),
              wide_pieces)
        << c.text;
  }
}

TEST(FindText, EmptyTextsAndMissesGiveMinusOne) {
  // The first match of "ca" in "abcabc" starts at index 2.
  EXPECT_EQ(FindText(std::string("abcabc"), std::string("ca")), 2);
  // An empty needle gives -1 here, unlike std::string::find, which reports 0 for it.
  EXPECT_EQ(FindText(std::string("abc"), std::string("")), -1);
  EXPECT_EQ(FindText(std::string(""), std::string("a")), -1);
  EXPECT_EQ(FindText(std::string("abc"), std::string("d")), -1);
  EXPECT_EQ(FindText(std::wstring(L"x?y?"), std::wstring(L"?")), 1);
}

// Leading blanks are skipped and a sign is accepted. Reading stops at the first non-digit, so
// "1.5" gives 1. Text with no digits gives 0, and out-of-range values clamp to the int64 limits.
TEST(Int64Text, ParsesLikeScanfLld) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // The 3221225477 row is above INT32_MAX, so it catches any parse that narrows through 32 bits.
  const Case cases[] = {
      {"42", 42},
      {"  -17abc", -17},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"0010", 10},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
      {"3221225477", 3221225477LL},
      {"1.5", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt64(std::string(c.text)), c.value) << c.text;
    const std::string narrow(c.text);
    EXPECT_EQ(ParseInt64(std::wstring(narrow.begin(), narrow.end())), c.value) << c.text;
  }
}

TEST(Int64Text, FormatsRoundTrip) {
  for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{1700000000}, std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max()}) {
    const std::string text = FormatInt64(v);
    EXPECT_EQ(ParseInt64(text), v);
    // The wide formatter must give exactly the narrow text, widened.
    EXPECT_EQ(FormatInt64W(v), std::wstring(text.begin(), text.end()));
  }
  // Written as max minus one because the literal 9223372036854775808 does not fit a long long
  // before the minus is applied.
  EXPECT_EQ(FormatInt64(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST(TrimLeading, DropsOnlyLeadingSetCharacters) {
  // Only the leading run from the set goes. The trailing blank stays because trimming is
  // one-sided.
  EXPECT_EQ(TrimLeading("  \tabc ", " \t"), "abc ");
  EXPECT_EQ(TrimLeading("   ", " "), "");
  // An empty set removes nothing.
  EXPECT_EQ(TrimLeading("abc", ""), "abc");
}

// The extension runs from the last dot of the last component and includes the dot. A dot in a
// folder name, after either separator, does not count.
TEST(FileExtension, TakesTheLastDotOfTheLastComponent) {
  struct Case {
    const wchar_t* path;
    const wchar_t* extension;
  };
  // A name that starts with a dot, such as ".hidden", counts wholly as its extension. A trailing
  // dot gives ".".
  const Case cases[] = {
      {L"C:\\a\\setup.exe", L".exe"},     {L"C:\\a.b\\setup", L""},
      {L"pkg.tar.gz", L".gz"},            {L"C:/x.y/z", L""},
      {L"noext", L""},                    {L"C:\\dir\\.hidden", L".hidden"},
      {L"a.", L"."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
}

TEST(EnsureTrailingSeparator, AppendsABackslashOnlyWhenNeeded) {
  // Empty input stays empty, so no bare separator is made.
  EXPECT_EQ(EnsureTrailingSeparator(L""), L"");
  // A separator is added unless the text already ends in "\" or "/".
  EXPECT_EQ(EnsureTrailingSeparator(L"C:"), L"C:\\");
  EXPECT_EQ(EnsureTrailingSeparator(L"C:\\a\\"), L"C:\\a\\");
  EXPECT_EQ(EnsureTrailingSeparator(L"C:/a/"), L"C:/a/");
}

TEST(SplitPathRoot, KeepsDrivesSharesAndLiteralPrefixesWhole) {
  struct Case {
    const wchar_t* path;
    const wchar_t* root;
    std::vector<std::wstring> pieces;
    bool literal;
  };
  // A drive, "\\server\share" or a "\\?\" or "\\.\" prefix stays whole as the root. A root written
  // with "/" comes back with backslashes. Under a literal prefix only "\" separates, so "/" stays
  // inside names. A share path with no share name gives an empty root and no pieces. For a
  // relative path the first component becomes the root.
  const Case cases[] = {
      {L"C:\\a\\b\\", L"C:", {L"a", L"b"}, false},
      {L"C:/a\\b", L"C:", {L"a", L"b"}, false},
      {L"C:", L"C:", {}, false},
      {L"rel\\x", L"rel", {L"x"}, false},
      {L"\\\\server\\share\\Roaming\\TavrinPkg\\", L"\\\\server\\share",
       {L"Roaming", L"TavrinPkg"}, false},
      {L"//server/share/a", L"\\\\server\\share", {L"a"}, false},
      {L"\\\\server\\share", L"\\\\server\\share", {}, false},
      {L"\\\\server\\", L"", {}, false},  // no share name
      {L"\\\\?\\C:\\a\\b", L"\\\\?\\C:", {L"a", L"b"}, true},
      {L"\\\\?\\C:\\a/b", L"\\\\?\\C:", {L"a/b"}, true},  // "/" is a name character there
      {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share", {L"a"}, true},
      {L"\\\\?\\unc\\server\\share", L"\\\\?\\unc\\server\\share", {}, true},
      {L"\\\\?\\UNC\\server", L"", {}, true},
      {L"\\\\.\\C:\\x", L"\\\\.\\C:", {L"x"}, true},
      {L"", L"", {}, false},
  };
  for (const auto& c : cases) {
    const PathRoot split = SplitPathRoot(c.path);
    EXPECT_EQ(split.root, c.root) << c.path;
    EXPECT_EQ(split.pieces, c.pieces) << c.path;
    EXPECT_EQ(split.literal, c.literal) << c.path;
  }
}

// A valid path is a letter, a colon, then optionally "\" followed by names. Lower-case drives,
// spaces and one trailing "\" are allowed. A doubled separator, text straight after the colon, a
// leading separator, or any of * : / ? " < > | in a name make it invalid.
TEST(IsValidInstallPath, FollowsTheDriveAndCharacterRules) {
  struct Case {
    const wchar_t* path;
    bool valid;
  };
  const Case cases[] = {
      {L"D:", true},
      {L"D:\\Programs", true},
      {L"d:\\a b\\c", true},
      {L"D:\\", true},
      {L"D:\\\\x", false},
      {L"1:\\x", false},
      {L"DD\\x", false},
      {L"D:\\a*b", false},
      {L"D:\\a:b", false},
      {L"D:\\a/b", false},
      {L"D:\\a?b", false},
      {L"D:\\a\"b", false},
      {L"D:\\a<b", false},
      {L"D:\\a>b", false},
      {L"D:\\a|b", false},
      {L":D\\x", false},
      {L"", false},
      {L"\\x", false},
      {L"D:x\\y", false},
      // A separator before the drive is never dropped.
      {L"\\D:\\x", false},
      {L"\\D:", false},
      {L"/D:\\x", false},
      {L"D:\\x\\", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidInstallPath(c.path), c.valid) << c.path;
}

TEST(IsSafeRelativeName, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    bool safe;
  };
  // A name is refused if it is empty, rooted, has a drive prefix or has a ".." component under
  // either separator. Dots inside a name, as in "a..b.png", and "/" subfolders are accepted.
  const Case cases[] = {
      {"install_bg.png", true}, {"sub/file.png", true}, {"a..b.png", true},
      {"", false},              {"/etc/passwd", false}, {"\\x.png", false},
      {"../x.png", false},      {"a/../../x", false},   {"..\\x", false},
      {"C:x.png", false},       {"C:\\x.png", false},   {"..", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSafeRelativeName(c.name), c.safe) << c.name;
}

TEST(EqualsIgnoreCaseAscii, ComparesLettersWithoutCase) {
  // Only letter case is ignored. The second check shows that a mere prefix does not match.
  EXPECT_TRUE(EqualsIgnoreCaseAscii(L"Program Files (x86)", L"program files (X86)"));
  EXPECT_FALSE(EqualsIgnoreCaseAscii(L"Program Files", L"Program Files (x86)"));
}

}  // namespace
}  // namespace tavrin
