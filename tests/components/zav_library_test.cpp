// Our analytics library, user-id library and Zav.exe, called directly through their exports.
// Records here go to 127.20.0.99, where nothing listens: they must stay in the spool.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <deployment/values.h>

#include "core/support/file_system.h"
#include "telemetry/zav_api.h"
#include "tests/telemetry/telemetry_test_util.h"

namespace tavrin {
namespace {

using testing::TempFolder;

// A missing export yields nullptr, which the callers check; the cast through void* turns
// GetProcAddress's result into the requested function pointer type.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The names are appended directly, so ProgramFolder must end with a separator.
std::wstring ComponentsFolder() {
  return testing::ProgramFolder() + L"..\\components\\";
}

// Reserves every free range of the address space for its lifetime, so that an allocation that
// needs fresh memory (any block of a megabyte or more) fails meanwhile.
class AddressSpaceTaken {
 public:
  // Starts with 1 GB reservations and halves the size whenever one fails, down to 64 KB. Large
  // holes are taken first and smaller gaps after them, until a 64 KB reservation fails or
  // kMostBlocks are held. A success retries the same size, so size shrinks only on failure.
  AddressSpaceTaken() {
    // Reserving the vector first means push_back never allocates while the address space is being
    // used up.
    blocks_.reserve(kMostBlocks);  // nothing of this may need memory once the space is gone
    for (SIZE_T size = SIZE_T(1) << 30; size >= kSmallestBlock && blocks_.size() < kMostBlocks;) {
      if (void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS))
        blocks_.push_back(block);
      else
        size /= 2;
    }
  }
  // Releases every reservation, returning the address space when the scope ends.
  ~AddressSpaceTaken() {
    for (void* block : blocks_)
      ::VirtualFree(block, 0, MEM_RELEASE);
  }
  AddressSpaceTaken(const AddressSpaceTaken&) = delete;
  AddressSpaceTaken& operator=(const AddressSpaceTaken&) = delete;

 private:
  static constexpr SIZE_T kSmallestBlock = 64 * 1024;
  static constexpr size_t kMostBlocks = 1 << 16;  // 4 GB in the smallest blocks
  std::vector<void*> blocks_;
};

// A private copy of Zav.dll (and Zav.exe) in a folder of its own, loaded; the spool lives there.
class ZavLibrary : public ::testing::Test {
 protected:
  // Copies both binaries into the per-test folder, so the spool written next to the loaded library
  // belongs to this test alone. It then loads Zav.dll from there and resolves the exports every
  // test uses; any missing export fails the set-up.
  void SetUp() override {
    for (const wchar_t* name : {L"Zav.dll", L"Zav.exe"})
      ASSERT_WIN32(
          ::CopyFileW((ComponentsFolder() + name).c_str(), (folder_ / name).c_str(), FALSE));
    zav_ = ::LoadLibraryW((folder_ / L"Zav.dll").c_str());
    ASSERT_NE(zav_, nullptr) << testing::LastErrorText();
    create_ = Export<zavCreate_t>(zav_, "zavCreate");
    free_ = Export<zavFree_t>(zav_, "zavFree");
    record_ = Export<zavCLTCreate_t>(zav_, "zavCLTCreate");
    event_ = Export<zavCLTSensorWriteEvent_t>(zav_, "zavCLTSensorWriteEvent");
    string_ =
        Export<zavCLTSensorWriteStringProperties_t>(zav_, "zavCLTSensorWriteStringProperties");
    int_field_ = Export<zavCLTWriteInt_t>(zav_, "zavCLTWriteInt");
    data_field_ = Export<zavCLTWriteData_t>(zav_, "zavCLTWriteData");
    commit_ = Export<zavCLTCommit_t>(zav_, "zavCLTCommit");
    record_free_ = Export<zavCLTFree_t>(zav_, "zavCLTFree");
    ASSERT_TRUE(create_ && free_ && record_ && event_ && string_ && int_field_ && data_field_ &&
                commit_ && record_free_);
  }

  // Sets the app key, the app info, the collector host on port 80 and the sensor path; each setter
  // must answer 0.
  void Configure(const char* host) {
    ASSERT_EQ(Export<zavSetApplyKey_t>(zav_, "zavSetApplyKey")("52806034",
                                                               "7F21A9C4E03B4D8C96A5E1F0B2C7D348"),
              0);
    ASSERT_EQ(Export<zavSetAppInfo_t>(zav_, "zavSetAppInfo")("win_installer", 0, 0), 0);
    ASSERT_EQ(Export<zavSetHostInfo_t>(zav_, "zavSetHostInfo")(host, 80), 0);
    ASSERT_EQ(Export<zavSetSensorUrl_t>(zav_, "zavSetSensorUrl")("/sa?project=production"), 0);
  }

  // Read afresh on every call; a missing file gives an empty string.
  std::string Spool() { return testing::ReadFileBytes(folder_ / L"zav_spool.jsonl"); }

  TempFolder folder_;
  HMODULE zav_ = nullptr;
  zavCreate_t create_ = nullptr;
  zavFree_t free_ = nullptr;
  zavCLTCreate_t record_ = nullptr;
  zavCLTSensorWriteEvent_t event_ = nullptr;
  zavCLTSensorWriteStringProperties_t string_ = nullptr;
  zavCLTWriteInt_t int_field_ = nullptr;
  zavCLTWriteData_t data_field_ = nullptr;
  zavCLTCommit_t commit_ = nullptr;
  zavCLTFree_t record_free_ = nullptr;
};

// Every export answers 0 on success and non-zero on refusal, here checked call by call.
TEST_F(ZavLibrary, RefusesBadArgumentsInsteadOfCrashing) {
  void* handle = nullptr;
  void* record = nullptr;
  EXPECT_NE(create_(nullptr), 0);
  ASSERT_EQ(create_(&handle), 0);
  // An event record cannot be created before a collector host is configured.
  EXPECT_NE(record_(handle, 6, &record), 0) << "no collector host configured yet";
  Configure("127.20.0.99");
  EXPECT_NE(record_(handle, 3, &record), 0) << "no record type 3";
  // A pointer that create_ did not return is refused as a handle.
  EXPECT_NE(record_(&record, 6, &record), 0) << "not a handle of ours";
  // Refused: an empty host, a host with a space, port 0, a path without a leading slash and a path
  // with a space.
  EXPECT_NE(Export<zavSetHostInfo_t>(zav_, "zavSetHostInfo")("", 80), 0);
  EXPECT_NE(Export<zavSetHostInfo_t>(zav_, "zavSetHostInfo")("a b", 80), 0);
  EXPECT_NE(Export<zavSetHostInfo_t>(zav_, "zavSetHostInfo")("127.20.0.99", 0), 0);
  EXPECT_NE(Export<zavSetSensorUrl_t>(zav_, "zavSetSensorUrl")("sa"), 0);
  EXPECT_NE(Export<zavSetSensorUrl_t>(zav_, "zavSetSensorUrl")("/sa x"), 0);
  auto set_private_key = Export<zavSetPriCcertificate_t>(zav_, "zavSetPriCcertificate");
  EXPECT_NE(set_private_key("not a key"), 0);
  // Only the private key is accepted for signing.
  EXPECT_NE(set_private_key(deployment::kAnalyticsPublicKey), 0) << "a public key cannot sign";
  EXPECT_EQ(set_private_key(deployment::kAnalyticsPrivateKey), 0);

  ASSERT_EQ(record_(handle, 6, &record), 0);
  // Commit is refused while the event record has no name.
  EXPECT_NE(commit_(record), 0) << "an event record without its name";
  EXPECT_NE(int_field_(record, 50, 4), 0) << "fields belong to click, start and run records";
  EXPECT_NE(string_(record, nullptr, "v"), 0);
  EXPECT_NE(string_(record, "k", nullptr), 0);
  // The number given with the name becomes the record's sequence, as the next test's "seq" shows.
  EXPECT_EQ(event_(record, "vSoftDump", 5), 0);
  EXPECT_NE(event_(record, "vSoftDump", 5), 0) << "one name per event";
  EXPECT_EQ(commit_(record), 0);
  // A committed record cannot be committed again, and a freed record cannot be freed again.
  EXPECT_NE(commit_(record), 0) << "committed once";
  EXPECT_EQ(record_free_(record), 0);
  EXPECT_NE(record_free_(record), 0) << "already freed";

  ASSERT_EQ(record_(handle, 4, &record), 0);
  // Null data and a negative length are both refused.
  EXPECT_NE(data_field_(record, 51, nullptr, 4), 0);
  EXPECT_NE(data_field_(record, 51, "x", -1), 0);
  // Freeing the session first orphans the record: commit is refused, but freeing the record still
  // works.
  EXPECT_EQ(free_(handle), 0);
  EXPECT_NE(commit_(record), 0) << "its session is gone";
  EXPECT_EQ(record_free_(record), 0);
  EXPECT_NE(free_(handle), 0) << "freed twice";
}

TEST_F(ZavLibrary, CommittedRecordsWaitInTheSpoolUntilDelivered) {
  Configure("127.20.0.99");  // nothing listens there
  void* handle = nullptr;
  ASSERT_EQ(create_(&handle), 0);
  void* record = nullptr;
  // A type 4 record with one int field and two data fields, the second holding bytes that are not
  // UTF-8.
  ASSERT_EQ(record_(handle, 4, &record), 0);
  EXPECT_EQ(int_field_(record, 50, 4), 0);
  EXPECT_EQ(data_field_(record, 51, "0001", 4), 0);
  EXPECT_EQ(data_field_(record, 55, "\xff\xfe", 2), 0);
  ASSERT_EQ(commit_(record), 0);
  record_free_(record);
  ASSERT_EQ(record_(handle, 6, &record), 0);
  EXPECT_EQ(event_(record, "vSoftQuit", 123456789), 0);
  EXPECT_EQ(string_(record, "event_name", "软件退出"), 0);
  ASSERT_EQ(commit_(record), 0);
  record_free_(record);
  // free_ tries delivery, which fails because nothing listens at that address, so both lines stay.
  EXPECT_EQ(free_(handle), 0);  // tries to deliver, cannot

  const std::string spool = Spool();
  ASSERT_EQ(std::count(spool.begin(), spool.end(), '\n'), 2) << spool;
  EXPECT_NE(spool.find("\"dest\":\"http://127.20.0.99:80/sa?project=production\""),
            std::string::npos)
      << spool;
  EXPECT_NE(spool.find("{\"id\":50,\"kind\":\"int\",\"value\":4}"), std::string::npos) << spool;
  // Data that is not UTF-8 is written as base64 instead of text.
  EXPECT_NE(spool.find("\"base64\":\"//4=\""), std::string::npos)
      << "bytes that are not UTF-8: " << spool;
  EXPECT_NE(spool.find("\"event\":\"vSoftQuit\""), std::string::npos) << spool;
  EXPECT_NE(spool.find("\"seq\":123456789"), std::string::npos) << spool;
  EXPECT_NE(spool.find("软件退出"), std::string::npos) << spool;
  EXPECT_NE(spool.find("\"app_id\":\"52806034\""), std::string::npos) << spool;

  // Each spool line is a record the catalogue's reader understands.
  size_t start = 0;
  // Each of the two lines parses alone through the catalogue reader; end - start leaves out the
  // newline.
  for (int i = 0; i < 2; ++i) {
    const size_t end = spool.find('\n', start);
    RecordedRecord parsed;
    std::string error;
    EXPECT_TRUE(ParseRecordedRecord(spool.substr(start, end - start), &parsed, &error)) << error;
    start = end + 1;
  }

  // Zav.exe sees them and cannot deliver them either; a torn line is set aside, not sent.
  ASSERT_TRUE(testing::WriteFileBytes(folder_ / L"zav_spool.jsonl", spool + "{\"id\":\"torn"));
  // print counts the two whole lines and moves the torn tail, which has no newline, into
  // zav_spool.bad.jsonl.
  const testing::ProgramRun print =
      testing::RunProgram(L"..\\components\\Zav.exe", L"print \"" + folder_.path() + L"\"", 60000);
  ASSERT_TRUE(print.ended);
  EXPECT_EQ(print.exit_code, 0u);
  EXPECT_NE(print.output.find("2 record(s) queued"), std::string::npos) << print.output;
  EXPECT_NE(testing::ReadFileBytes(folder_ / L"zav_spool.bad.jsonl").find("{\"id\":\"torn"),
            std::string::npos);
  const testing::ProgramRun deliver = testing::RunProgram(
      L"..\\components\\Zav.exe", L"deliver \"" + folder_.path() + L"\"", 60000);
  ASSERT_TRUE(deliver.ended);
  // deliver exits 1 when it cannot deliver.
  EXPECT_EQ(deliver.exit_code, 1u) << deliver.output;
  // The spool equals the two lines written before the torn tail was added, so the tail is gone
  // from it.
  EXPECT_EQ(Spool(), spool);
  const testing::ProgramRun nowhere = testing::RunProgram(
      L"..\\components\\Zav.exe", L"deliver \"" + folder_.path() + L"\\none\"", 60000);
  // A folder that does not exist gives exit code 2 instead.
  EXPECT_EQ(nowhere.exit_code, 2u) << "a folder that does not exist is not an empty spool";
}

TEST_F(ZavLibrary, OpensOnlyWebAddresses) {
  auto open_url = Export<zavOpenUrl_t>(zav_, "zavOpenUrl");
  ASSERT_NE(open_url, nullptr);
  // Each input is refused: empty text, local paths, other schemes, no host, and a space, quote, CR
  // or LF in the address.
  for (const char* url :
       {"", "file:///C:/windows/notepad.exe", "C:\\windows\\notepad.exe", "javascript:alert(1)",
        "ftp://127.0.0.1/x", "http://", "http:///path", "https://127.0.0.1/a b",
        "http://127.0.0.1/\"x", "http://127.0.0.1/\r\n", "mailto:a@b"})
    EXPECT_NE(open_url(url), 0) << url;
  EXPECT_NE(open_url(nullptr), 0);
}

// The registered handler of web addresses ("http" class of the machine), replaced by a program
// that leaves a mark for the length of one test; the previous command comes back afterwards.
class WebAddressHandler {
 public:
  // Opens the machine-wide http open-command key, creating it if needed, keeps its current default
  // value and points it at the program with the url as its argument. If the key cannot be opened,
  // set() stays false and the destructor does nothing.
  explicit WebAddressHandler(const std::wstring& program) {
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCommandKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                          nullptr, &key_, nullptr) != ERROR_SUCCESS)
      return;
    wchar_t previous[1024] = {};
    // One wchar_t is held back so that the zero-filled buffer stays terminated even when the value
    // fills it.
    DWORD size = sizeof(previous) - sizeof(wchar_t);
    had_previous_ = ::RegQueryValueExW(key_, nullptr, nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(previous), &size) == ERROR_SUCCESS;
    previous_ = previous;
    set_ = Set(L"\"" + program + L"\" \"%1\"");
  }
  // Puts back the previous command, or deletes the default value if there was none, then closes
  // the key.
  ~WebAddressHandler() {
    if (!key_)
      return;
    if (had_previous_)
      Set(previous_);
    else
      ::RegDeleteValueW(key_, nullptr);
    ::RegCloseKey(key_);
  }
  bool set() const { return set_; }

 private:
  static constexpr const wchar_t* kCommandKey = L"Software\\Classes\\http\\shell\\open\\command";
  bool Set(const std::wstring& command) {
    // The size includes the terminating zero, as REG_SZ expects.
    return ::RegSetValueExW(
               key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
               static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  HKEY key_ = nullptr;
  bool had_previous_ = false;
  bool set_ = false;
  std::wstring previous_;
};

// Registers a copy of the marker program as the handler, opens a url, and waits up to 10 s (200 ×
// 50 ms) for the marker's .started file to show the exact url, query and ampersand included.
TEST_F(ZavLibrary, OpensAWebAddressWithTheRegisteredHandler) {
  const std::wstring marker = folder_ / L"browser.exe";
  ASSERT_WIN32(::CopyFileW((testing::ProgramFolder() + L"started_marker.exe").c_str(),
                           marker.c_str(), FALSE));
  WebAddressHandler handler(marker);
  ASSERT_TRUE(handler.set());
  auto open_url = Export<zavOpenUrl_t>(zav_, "zavOpenUrl");
  ASSERT_EQ(open_url("http://127.20.0.7/welcome?_mid=abc&cam=def"), 0);
  std::string started;
  for (int i = 0; i < 200 && started.empty(); ++i) {
    started = testing::ReadFileBytes(marker + L".started");
    if (started.empty())
      ::Sleep(50);
  }
  EXPECT_NE(started.find("http://127.20.0.7/welcome?_mid=abc&cam=def"), std::string::npos)
      << started;
  // Deleting fails while the marker still runs; it is retried for up to 5 s so that the folder can
  // be removed.
  for (int i = 0; i < 100 && !::DeleteFileW(marker.c_str()); ++i)
    ::Sleep(50);  // until the program has ended
}

// The library runs inside the installer: a length the C++ library refuses and memory running out
// inside an export fail that call; the process and the library go on.
TEST_F(ZavLibrary, FailuresInsideAnExportFailTheCallOnly) {
  Configure("127.20.0.99");
  void* handle = nullptr;
  void* record = nullptr;
  ASSERT_EQ(create_(&handle), 0);
  ASSERT_EQ(record_(handle, 4, &record), 0);
  auto decrypt = Export<zavDecryptData_t>(zav_, "zavDecryptData");
  auto build = Export<zavBuildHttpData_t>(zav_, "zavBuildHttpData");
  ASSERT_TRUE(decrypt && build);
  // Longer than a string can be: refused by the C++ library before anything is read.
  const char bytes[] = "x";
  int32_t length = -1;
  // INT_MAX as a length is refused before the one-byte buffer is read: the call returns nullptr
  // and sets the length to 0.
  EXPECT_EQ(decrypt(bytes, INT_MAX, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(build(1, bytes, INT_MAX, &length, 0, "1"), nullptr);
  EXPECT_EQ(length, 0);

  const std::string megabyte(1 << 20, 'd');  // the most one data field takes
  int32_t without_memory = -1;
  {
    // Inside this scope storing the megabyte cannot get memory and answers 5 instead of ending the
    // process. Once the scope releases the space, the same call succeeds, so the record and the
    // library are still usable.
    AddressSpaceTaken taken;
    without_memory =
        data_field_(record, 51, megabyte.data(), static_cast<int32_t>(megabyte.size()));
  }
  EXPECT_EQ(without_memory, 5) << "storage failed";
  EXPECT_EQ(data_field_(record, 51, megabyte.data(), static_cast<int32_t>(megabyte.size())), 0);
  EXPECT_EQ(commit_(record), 0);
  // Only the field of the successful second call was committed.
  EXPECT_NE(Spool().find("{\"id\":51,"), std::string::npos) << "the field of the second call";
  EXPECT_EQ(record_free_(record), 0);
  EXPECT_EQ(free_(handle), 0);
}

// Failures on many threads at once: each thread's exception state is its own and the unwinder's
// shared tables stay consistent (the library's thread primitives are the components' own).
struct FailingCalls {
  zavDecryptData_t decrypt;
  // Incremented with InterlockedIncrement because eight threads update it at once.
  LONG failed_right;  // calls that failed as they should, counted across threads
};

// Makes 200 calls that must each return nullptr and set the length to 0; only such calls are
// counted.
DWORD WINAPI FailManyTimes(void* parameter) {
  auto* calls = static_cast<FailingCalls*>(parameter);
  const char bytes[] = "x";
  for (int i = 0; i < 200; ++i) {
    int32_t length = -1;
    if (calls->decrypt(bytes, INT_MAX, &length) == nullptr && length == 0)
      ::InterlockedIncrement(&calls->failed_right);
  }
  return 0;
}

TEST_F(ZavLibrary, FailuresOnManyThreadsAtOnceFailEachCall) {
  FailingCalls calls = {Export<zavDecryptData_t>(zav_, "zavDecryptData"), 0};
  ASSERT_NE(calls.decrypt, nullptr);
  constexpr int kThreads = 8;
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    HANDLE thread = ::CreateThread(nullptr, 0, FailManyTimes, &calls, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    threads.push_back(thread);
  }
  EXPECT_EQ(::WaitForMultipleObjects(kThreads, threads.data(), TRUE, 60000), WAIT_OBJECT_0);
  for (HANDLE thread : threads)
    ::CloseHandle(thread);
  // 8 × 200 = 1600: every call on every thread failed as it should.
  EXPECT_EQ(calls.failed_right, kThreads * 200);
}

// ShellExecAsUser with a 1 MB target and no free address space must answer 0 and leave the process
// running.
TEST(RunAsUser, MemoryRunningOutFailsTheCallOnly) {
  HMODULE library = ::LoadLibraryW((ComponentsFolder() + L"Sobrik.dll").c_str());
  ASSERT_NE(library, nullptr) << testing::LastErrorText();
  auto run = Export<ShellExecAsUser_t>(library, "ShellExecAsUser");
  ASSERT_NE(run, nullptr);
  const std::string target(1 << 20, 'a');  // its wide copy needs two fresh megabytes
  int32_t result = -1;
  {
    AddressSpaceTaken taken;
    result = run("open", target.c_str(), nullptr, 0, 0);
  }
  EXPECT_EQ(result, 0);
  ::FreeLibrary(library);
}

TEST(FennickUid, WritesAStableIdOfAtMost32Characters) {
  HMODULE library = ::LoadLibraryW((ComponentsFolder() + L"FennickUID.dll").c_str());
  ASSERT_NE(library, nullptr) << testing::LastErrorText();
  auto get = Export<GetFennickUID_t>(library, "GetFennickUID");
  ASSERT_NE(get, nullptr);
  // 33 bytes: 32 characters and the terminator.
  char first[33] = {};
  ASSERT_EQ(get(first, 33), 0);
  EXPECT_EQ(strlen(first), 32u);
  // Only lowercase hex digits.
  EXPECT_EQ(std::string(first).find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  char second[33] = {};
  ASSERT_EQ(get(second, 33), 0);
  // A second call gives the same id.
  EXPECT_STREQ(first, second);
  char small[40];
  memset(small, 'x', sizeof(small));
  // 32 bytes leave no room for the terminator, so the call is refused and the buffer left as it
  // was.
  EXPECT_NE(get(small, 32), 0);
  EXPECT_EQ(small[0], 'x') << "nothing written into a buffer that is too small";
  EXPECT_NE(get(nullptr, 33), 0);
}

}  // namespace
}  // namespace tavrin
