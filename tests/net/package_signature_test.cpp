// The publisher check under Wine on files signed by the build: the demo package signed by the
// local profile's TEST ONLY publisher, the same program unsigned, signed by another key whose
// certificate has the same subject, and changed after signing; and the files the build ships.
#include "net/package_signature.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deployment/values.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

const wchar_t kSigned[] = L"C:\\build\\bin\\TavrinOrvikPackage.exe";
const wchar_t kUnsigned[] = L"C:\\build\\package_variants\\unsigned.exe";
const wchar_t kOtherPublisher[] = L"C:\\build\\package_variants\\other_publisher.exe";
const wchar_t kTampered[] = L"C:\\build\\package_variants\\tampered.exe";
// The key of tests/net/testdata/other-publisher.crt.
const char kOtherKey[] = "be5f54b9f2a05b8203c31db6000cf5cf9128e5a5d4e8dca83b1c379ad1d3e636";
const wchar_t kTestSubject[] = L"Tavrin Orvik Test Publisher - TEST ONLY, NOT FOR RELEASE";

std::vector<PublisherKey> Keys(const std::string& text) {
  std::vector<PublisherKey> keys;
  EXPECT_TRUE(ParsePublisherKeys(text, &keys)) << text;
  return keys;
}

std::vector<PublisherKey> ProfileKeys() {
  return Keys(deployment::kPublisherKeys);
}

std::string ProfileKeyHex() {
  const auto keys = ProfileKeys();
  return keys.empty() ? std::string() : PublisherKeyHex(keys.front());
}

TEST(PackageSignature, OnlyThePinnedPublishersUnchangedPackagePasses) {
  ASSERT_FALSE(ProfileKeys().empty()) << "the local profile pins its test publisher";
  struct Case {
    const wchar_t* file;
    SignatureOutcome outcome;
    bool signer_known;
  } cases[] = {
      {kSigned, SignatureOutcome::kAccepted, true},
      {kUnsigned, SignatureOutcome::kNoSignature, false},
      {kOtherPublisher, SignatureOutcome::kUnpinnedPublisher, true},
      {kTampered, SignatureOutcome::kInvalidSignature, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Narrow(c.file));
    const PublisherCheck check = CheckPackagePublisher(c.file, ProfileKeys());
    EXPECT_EQ(check.outcome, c.outcome) << SignatureOutcomeName(check.outcome) << ", status 0x"
                                        << std::hex << static_cast<unsigned long>(check.trust_status);
    EXPECT_EQ(check.passed(), c.outcome == SignatureOutcome::kAccepted);
    if (c.signer_known) {
      EXPECT_EQ(check.signer, kTestSubject);  // the same name: only the key tells them apart
      EXPECT_EQ(check.signer_key, c.file == kSigned ? ProfileKeyHex() : std::string(kOtherKey));
    }
    if (c.outcome == SignatureOutcome::kNoSignature) {
      EXPECT_EQ(check.trust_status, static_cast<LONG>(TRUST_E_NOSIGNATURE));
    }
    if (c.outcome == SignatureOutcome::kInvalidSignature) {
      EXPECT_NE(check.trust_status, 0);
    }
  }
}

// The pin decides, not the certificate's name or chain: pinning the other key accepts its
// package and refuses ours.
TEST(PackageSignature, ThePinDecidesWhichPublisherPasses) {
  const auto other = Keys(kOtherKey);
  EXPECT_EQ(CheckPackagePublisher(kOtherPublisher, other).outcome, SignatureOutcome::kAccepted);
  EXPECT_EQ(CheckPackagePublisher(kSigned, other).outcome, SignatureOutcome::kUnpinnedPublisher);
  const auto both = Keys(std::string(kOtherKey) + "," + ProfileKeyHex());
  EXPECT_TRUE(CheckPackagePublisher(kOtherPublisher, both).passed());
  EXPECT_TRUE(CheckPackagePublisher(kSigned, both).passed());
}

TEST(PackageSignature, WithoutPinsNothingIsChecked) {
  for (const wchar_t* file : {kSigned, kUnsigned, L"C:\\no\\such\\file.exe"}) {
    const PublisherCheck check = CheckPackagePublisher(file, {});
    EXPECT_EQ(check.outcome, SignatureOutcome::kNotPinned);
    EXPECT_TRUE(check.passed());
    EXPECT_TRUE(check.signer.empty());
  }
}

// Files that are not signed programs at all, or not there, never pass.
TEST(PackageSignature, MissingAndForeignFilesNeverPass) {
  testing::TempFolder folder;
  ASSERT_TRUE(testing::WriteFileBytes(folder / L"text.exe", "MZ but not a program"));
  ASSERT_TRUE(testing::WriteFileBytes(folder / L"empty.exe", ""));
  for (const std::wstring& file :
       {folder / L"text.exe", folder / L"empty.exe", folder / L"missing.exe"}) {
    SCOPED_TRACE(testing::Narrow(file));
    const PublisherCheck check = CheckPackagePublisher(file, ProfileKeys());
    EXPECT_FALSE(check.passed()) << SignatureOutcomeName(check.outcome);
  }
}

// The check reads the open file it is given, and only while that file is the one at its path:
// a held file that was moved away (an unsigned one now at the path) vouches for nothing.
TEST(PackageSignature, ChecksTheOpenFileOnlyWhileItIsTheFileAtThePath) {
  testing::TempFolder folder;
  const std::wstring path = folder / L"package.exe";
  const std::wstring moved = folder / L"moved.exe";
  ASSERT_WIN32(::CopyFileW(kSigned, path.c_str(), FALSE));
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << testing::LastErrorText();
  EXPECT_EQ(CheckPackagePublisher(file, path, ProfileKeys()).outcome, SignatureOutcome::kAccepted);
  ASSERT_WIN32(::MoveFileW(path.c_str(), moved.c_str()));
  EXPECT_FALSE(CheckPackagePublisher(file, path, ProfileKeys()).passed());  // nothing at the path
  ASSERT_WIN32(::CopyFileW(kUnsigned, path.c_str(), FALSE));
  EXPECT_EQ(CheckPackagePublisher(file, path, ProfileKeys()).outcome, SignatureOutcome::kUnavailable);
  EXPECT_EQ(CheckPackagePublisher(file, moved, ProfileKeys()).outcome, SignatureOutcome::kAccepted);
  EXPECT_EQ(CheckPackagePublisher(path, ProfileKeys()).outcome, SignatureOutcome::kNoSignature);
  ::CloseHandle(file);
}

// What the build ships carries the profile publisher's signature, made after every resource and
// archive step (a later change would break it).
TEST(PackageSignature, ShippedFilesAreSignedByTheProfilesPublisher) {
  for (const wchar_t* file :
       {L"C:\\build\\bin\\TavrinOrvikSetup.exe", L"C:\\build\\components\\Zav.dll",
        L"C:\\build\\components\\Zav.exe", L"C:\\build\\components\\Sobrik.dll", kSigned}) {
    SCOPED_TRACE(testing::Narrow(file));
    const PublisherCheck check = CheckPackagePublisher(file, ProfileKeys());
    EXPECT_EQ(check.outcome, SignatureOutcome::kAccepted) << SignatureOutcomeName(check.outcome);
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

DWORD WINAPI CheckOnThread(void* param) {
  auto* outcome = static_cast<SignatureOutcome*>(param);
  *outcome = CheckPackagePublisher(kUnsigned, ProfileKeys()).outcome;
  return 0;
}

// Checks run on short-lived threads, one after another and several at once, as the progress
// tick and the address query do; every one gives its answer.
TEST(PackageSignature, ChecksOnManyThreads) {
  for (int round = 0; round < 8; ++round) {
    SignatureOutcome outcomes[4] = {};
    HANDLE threads[4] = {};
    for (int i = 0; i < 4; ++i)
      threads[i] = ::CreateThread(nullptr, 0, &CheckOnThread, &outcomes[i], 0, nullptr);
    ::WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (int i = 0; i < 4; ++i) {
      ::CloseHandle(threads[i]);
      EXPECT_EQ(outcomes[i], SignatureOutcome::kNoSignature);
    }
  }
}

}  // namespace
}  // namespace tavrin
