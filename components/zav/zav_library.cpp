// Zav.dll: our analytics library. Exports the functions of telemetry/zav_api.h.
//
// Configuration (application id and key, application name, collector host and path, keys) is
// library-wide; "zavCreate" hands out session handles and "zavCLTCreate" records on them. A
// committed record is appended to the spool in the library's own folder (the installer's cache
// folder) before anything is sent, and the background sender (sender.h) posts it to
// "http://<host>:<port><path>". What cannot be delivered stays for the next run or for Zav.exe.
//
// Build variants for tests (compile definitions): ZAV_VARIANT_NO_CLTCREATE leaves "zavCLTCreate"
// out of the exports; ZAV_VARIANT_FAIL_HOST_INFO makes "zavSetHostInfo" refuse every host.
#include <windows.h>

#include <dbghelp.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "components/common/machine_facts.h"
#include "components/zav/record_json.h"
#include "components/zav/sender.h"
#include "components/zav/signer.h"
#include "components/zav/spool.h"
#include "components/zav/transform.h"
#include "core/support/library_search.h"
#include "telemetry/md5.h"
#include "telemetry/zav_api.h"

#define ZAV_EXPORT extern "C" __declspec(dllexport)

namespace zav {
namespace {

// Results of the exports: 0 is success everywhere.
constexpr int32_t kOk = 0;
constexpr int32_t kBadArgument = 1;
constexpr int32_t kBadHandle = 2;
constexpr int32_t kNotConfigured = 3;
constexpr int32_t kWrongRecordKind = 4;
constexpr int32_t kStorageFailed = 5;
constexpr int32_t kRefused = 6;

constexpr DWORD kFreeFlushMs = 2000;   // zavFree waits this long for queued records to leave
constexpr DWORD kCrashFlushMs = 3000;  // the crash filter, after the callback
constexpr DWORD kDumpWaitMs = 15000;
constexpr size_t kKeptDumps = 5;  // older dumps are deleted before a new one is written
constexpr DWORD kStopWaitMs = 500;
constexpr int32_t kMaxDataBytes = 1 << 20;
constexpr size_t kMaxUrlBytes = 2048;

struct Session {
  std::string id;
  uint32_t next_record = 0;
};

struct RecordObject {
  Session* session;
  Record record;
  bool committed = false;
};

struct Config {
  std::string app_id;
  std::string app_key;
  std::string app_name;
  std::string host;
  int32_t port = 0;
  std::string path;
  std::string public_key;
  std::string private_key;
  int32_t mid_version = 1;
  int32_t sandbox = 0;
  int32_t net_protocol = 0;
  std::string url_version;
};

// Library state; guarded by g_lock except where noted.
CRITICAL_SECTION g_lock;
Config g_config;
std::set<Session*>* g_sessions;
std::set<RecordObject*>* g_records;
std::map<int32_t, std::string>* g_mids;  // computed identifiers; never erased (pointers escape)
Spool* g_spool;                          // created with the first session; never destroyed
Sender* g_sender;
BatchSigner* g_signer;  // holds the private key; never destroyed (the sender may use it at exit)
std::atomic<ZavCrashCallback> g_crash_callback{nullptr};
std::atomic<void*> g_crash_context{nullptr};
std::atomic<long> g_crashing{0};
typedef BOOL(WINAPI* MiniDumpWriteDump_t)(HANDLE,
                                          DWORD,
                                          HANDLE,
                                          MINIDUMP_TYPE,
                                          PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION,
                                          PMINIDUMP_CALLBACK_INFORMATION);
std::atomic<MiniDumpWriteDump_t> g_write_dump{nullptr};

class Guard {
 public:
  Guard() { ::EnterCriticalSection(&g_lock); }
  ~Guard() { ::LeaveCriticalSection(&g_lock); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

std::wstring LibraryFolder() {
  static const std::wstring folder =
      components::ModuleFolderOf(reinterpret_cast<const void*>(&LibraryFolder));
  return folder;
}

std::string HexOf(const std::string& text) {
  return tavrin::Md5Hex(text);
}

std::string NewSessionId() {
  static std::atomic<uint32_t> counter{0};
  LARGE_INTEGER ticks;
  ::QueryPerformanceCounter(&ticks);
  const std::string seed = std::to_string(::GetCurrentProcessId()) + "|" +
                           std::to_string(ticks.QuadPart) + "|" +
                           std::to_string(static_cast<long long>(std::time(nullptr))) + "|" +
                           std::to_string(++counter) + "|" + components::MachineGuid();
  return HexOf(seed).substr(0, 16);
}

// The machine identifier for a variant: version 1 from the machine GUID, version 2 also from the
// system volume; zavMidEx(n) mixes n in. Stable across runs on one Windows installation.
std::string ComputeMid(int32_t version, bool extended, int32_t number) {
  std::string basis = components::MachineGuid();
  if (basis.empty())
    basis = components::ComputerName();
  if (basis.empty())
    return std::string();
  std::string material = "zav-mid|" + std::to_string(version) + "|" + basis;
  if (version >= 2)
    material += "|" + components::SystemVolumeSerial();
  if (extended)
    material += "|ex|" + std::to_string(number);
  return HexOf(material);
}

const char* CachedMid(int32_t key, int32_t version, bool extended, int32_t number) {
  Guard guard;
  auto found = g_mids->find(key);
  if (found == g_mids->end())
    found = g_mids->emplace(key, ComputeMid(version, extended, number)).first;
  return found->second.c_str();
}

bool IsKnownSession(void* handle) {
  return g_sessions->count(static_cast<Session*>(handle)) != 0;
}

RecordObject* KnownRecord(void* record) {
  auto* object = static_cast<RecordObject*>(record);
  return g_records->count(object) ? object : nullptr;
}

bool IsHttpUrl(const char* url) {
  if (!url)
    return false;
  const size_t length = strnlen(url, kMaxUrlBytes + 1);
  if (length == 0 || length > kMaxUrlBytes)
    return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7F || c == '"')
      return false;  // controls, blanks and quotes never reach the shell
  }
  std::string lower(url, length);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  size_t host_start = 0;
  if (lower.compare(0, 7, "http://") == 0)
    host_start = 7;
  else if (lower.compare(0, 8, "https://") == 0)
    host_start = 8;
  else
    return false;
  return host_start < length && url[host_start] != '/';
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty())
    return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0)
    return std::wstring();
  std::wstring out(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &out[0], size);
  return out;
}

// The dump's job, shared by the crashing thread and the helper that writes it. The crashing
// thread waits only kDumpWaitMs for the helper: a helper still writing after that must find its
// job, the dump file and the written flag alive, so the job lives on the heap and whichever of
// the two lets go of it last frees it and closes the file.
struct DumpJob {
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD thread_id = 0;
  EXCEPTION_POINTERS* exception = nullptr;
  MiniDumpWriteDump_t write = nullptr;
  std::atomic<LONG> written{0};
  std::atomic<LONG> holders{2};  // the crashing thread and the helper
};

void ReleaseDumpJob(DumpJob* job) {
  if (job->holders.fetch_sub(1) != 1)
    return;
  if (job->file != INVALID_HANDLE_VALUE)
    ::CloseHandle(job->file);
  delete job;
}

DWORD WINAPI WriteDumpThread(void* parameter) {
  auto* job = static_cast<DumpJob*>(parameter);
  MINIDUMP_EXCEPTION_INFORMATION info = {};
  info.ThreadId = job->thread_id;
  info.ExceptionPointers = job->exception;
  info.ClientPointers = FALSE;
  const BOOL ok = job->write(::GetCurrentProcess(), ::GetCurrentProcessId(), job->file,
                             MiniDumpNormal, &info, nullptr, nullptr);
  job->written = ok ? 1 : 0;
  ReleaseDumpJob(job);
  return 0;
}

// Keeps the cache folder from filling up with dumps of a program that crashes at every start:
// deletes the oldest "zav_crash_*.dmp" files until fewer than kKeptDumps remain.
void PruneOldDumps(const std::wstring& folder) {
  std::map<ULONGLONG, std::wstring> by_time;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((folder + L"zav_crash_*.dmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE)
    return;
  do {
    const ULONGLONG time = (static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                           found.ftLastWriteTime.dwLowDateTime;
    by_time.emplace(time, found.cFileName);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  while (by_time.size() >= kKeptDumps) {
    ::DeleteFileW((folder + by_time.begin()->second).c_str());
    by_time.erase(by_time.begin());
  }
}

// std::to_wstring without the C library's formatter (some 35 KB in this file).
std::wstring WideDecimal(long long number) {
  const std::string digits = std::to_string(number);
  return std::wstring(digits.begin(), digits.end());
}

// Writes "zav_crash_<pid>_<unix time>.dmp" into the library folder; empty when it could not.
// The dump is written from a helper thread: a thread cannot walk its own faulting stack safely.
std::wstring WriteCrashDump(EXCEPTION_POINTERS* exception) {
  MiniDumpWriteDump_t write = g_write_dump.load();
  const std::wstring folder = LibraryFolder();
  if (!write || folder.empty())
    return std::wstring();
  PruneOldDumps(folder);
  const std::wstring path = folder + L"zav_crash_" + WideDecimal(::GetCurrentProcessId()) + L"_" +
                            WideDecimal(static_cast<long long>(std::time(nullptr))) + L".dmp";
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::wstring();
  auto* job = new (std::nothrow) DumpJob;
  if (!job) {
    ::CloseHandle(file);
    ::DeleteFileW(path.c_str());
    return std::wstring();
  }
  job->file = file;
  job->thread_id = ::GetCurrentThreadId();
  job->exception = exception;
  job->write = write;
  HANDLE thread = ::CreateThread(nullptr, 0, &WriteDumpThread, job, 0, nullptr);
  if (!thread)
    job->holders.fetch_sub(1);  // no helper: this thread is the only holder
  // Only a helper that has ended within the wait counts: one still writing keeps the file open
  // and its half-written dump is not claimed.
  const bool ended = thread && ::WaitForSingleObject(thread, kDumpWaitMs) == WAIT_OBJECT_0;
  if (thread)
    ::CloseHandle(thread);
  const bool written = ended && job->written.load() != 0;
  ReleaseDumpJob(job);
  if (!written) {
    if (ended || !thread)
      ::DeleteFileW(path.c_str());
    return std::wstring();
  }
  return path;
}

// The process's last word: dump, the host's callback (which records the crash), then one more
// delivery pass so that the crash records leave with the process.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception) {
  if (g_crashing.exchange(1) != 0)
    return EXCEPTION_EXECUTE_HANDLER;
  std::wstring dump;
  try {
    dump = WriteCrashDump(exception);
  } catch (...) {
    // Memory ran out: the callback still hears of the crash, without a dump.
  }
  if (ZavCrashCallback callback = g_crash_callback.load()) {
    const int32_t code = exception && exception->ExceptionRecord
                             ? static_cast<int32_t>(exception->ExceptionRecord->ExceptionCode)
                             : 0;
    callback(code, dump.c_str());
  }
  if (g_sender)
    g_sender->Flush(kCrashFlushMs);
  return EXCEPTION_EXECUTE_HANDLER;
}

int32_t WritePropertyUnguarded(void* record, const char* key, Property& property);
int32_t WriteFieldUnguarded(void* record, Field& field);

// Runs an export's body so that no exception (an allocation failing, a length the C++ library
// refuses) crosses into the host program: a failure becomes `on_failure`. Every export's body
// runs inside it.
template <typename Result, typename Body>
Result NoThrow(Result on_failure, Body&& body) {
  try {
    return body();
  } catch (...) {
    return on_failure;
  }
}

int32_t WriteProperty(void* record, const char* key, Property property) {
  return NoThrow<int32_t>(kStorageFailed,
                          [&] { return WritePropertyUnguarded(record, key, property); });
}

int32_t WritePropertyUnguarded(void* record, const char* key, Property& property) {
  if (!key || !*key)
    return kBadArgument;
  Guard guard;
  RecordObject* object = KnownRecord(record);
  if (!object)
    return kBadHandle;
  if (object->record.type != 6 || object->committed)
    return kWrongRecordKind;
  property.key = key;
  object->record.properties.push_back(std::move(property));
  return kOk;
}

int32_t WriteField(void* record, Field field) {
  return NoThrow<int32_t>(kStorageFailed, [&] { return WriteFieldUnguarded(record, field); });
}

int32_t WriteFieldUnguarded(void* record, Field& field) {
  Guard guard;
  RecordObject* object = KnownRecord(record);
  if (!object)
    return kBadHandle;
  if (object->record.type == 6 || object->committed)
    return kWrongRecordKind;
  object->record.fields.push_back(std::move(field));
  return kOk;
}

}  // namespace
}  // namespace zav

using namespace zav;

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ::InitializeCriticalSection(&g_lock);
    // Memory running out here fails the load instead of ending the host.
    try {
      g_sessions = new std::set<Session*>;
      g_records = new std::set<RecordObject*>;
      g_mids = new std::map<int32_t, std::string>;
      g_sender = new Sender;
      g_signer = new BatchSigner;
    } catch (...) {
      return FALSE;
    }
  }
  // Nothing is torn down at detach: the sender thread keeps the library loaded while it runs,
  // and at process exit the state simply goes with the process.
  return TRUE;
}

ZAV_EXPORT int32_t ZAVAPI zavCreate(void** handle) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!handle)
      return kBadArgument;
    *handle = nullptr;
    const std::wstring folder = LibraryFolder();
    if (folder.empty())
      return kStorageFailed;
    auto session = std::make_unique<Session>();
    session->id = NewSessionId();
    {
      Guard guard;
      if (!g_spool)
        g_spool = new Spool(folder);
      g_sessions->insert(session.get());
    }
    try {
      g_sender->Start(g_spool, g_signer);
    } catch (...) {
      Guard guard;
      g_sessions->erase(session.get());  // a session without a sender is not handed out
      throw;
    }
    *handle = session.release();
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavSetApplyKey(const char* app_id, const char* app_key) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!app_id || !*app_id || !app_key || !*app_key)
      return kBadArgument;
    Guard guard;
    g_config.app_id = app_id;
    g_config.app_key = app_key;
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavSetMidVersion(int32_t version) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (version < 1 || version > 2)
      return kBadArgument;
    Guard guard;
    g_config.mid_version = version;
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavSetAppInfo(const char* app_name, int32_t, int32_t) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!app_name || !*app_name)
      return kBadArgument;
    Guard guard;
    g_config.app_name = app_name;
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavSetPubCertificate(const char* public_key) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!public_key)
      return kBadArgument;
    Guard guard;
    g_config.public_key = public_key;
    return kOk;
  });
}

// The key signs every batch from now on (signer.h); a text that is not a base64 DER
// RSAPrivateKey is refused and batches go unsigned.
ZAV_EXPORT int32_t ZAVAPI zavSetPriCcertificate(const char* private_key) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!private_key || !g_signer->SetPrivateKey(private_key))
      return kBadArgument;
    Guard guard;
    g_config.private_key = private_key;
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavEnableSandbox(int32_t enable) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    Guard guard;
    g_config.sandbox = enable;
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavEnableCrashReport(ZavCrashCallback callback, void* context) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!g_write_dump.load()) {
      // Loaded now rather than at the crash: loading a library in a broken process is a gamble.
      // By full system path: the process may be elevated and its folder anyone's.
      if (HMODULE dbghelp = tavrin::LoadSystemLibrary(L"dbghelp.dll")) {
        g_write_dump = reinterpret_cast<MiniDumpWriteDump_t>(
            reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
      }
    }
    g_crash_context = context;
    g_crash_callback = callback;
    ::SetUnhandledExceptionFilter(&CrashFilter);
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavFree(void* handle) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    bool last = false;
    {
      Guard guard;
      if (!IsKnownSession(handle))
        return kBadHandle;
      g_sessions->erase(static_cast<Session*>(handle));
      last = g_sessions->empty();
    }
    // Records of the session are already in the spool; give them a chance to leave now.
    g_sender->Flush(kFreeFlushMs);
    if (last)
      g_sender->Stop(kStopWaitMs);
    delete static_cast<Session*>(handle);
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavSetHostInfo(const char* host, int32_t port) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
#ifdef ZAV_VARIANT_FAIL_HOST_INFO
    (void)host;
    (void)port;
    return kRefused;
#else
    if (!host || !*host || strnlen(host, 256) > 255 || port <= 0 || port > 65535)
      return kBadArgument;
    for (const char* p = host; *p; ++p) {
      if (static_cast<unsigned char>(*p) <= 0x20 || *p == '/' || *p == ':' || *p == '"')
        return kBadArgument;
    }
    Guard guard;
    g_config.host = host;
    g_config.port = port;
    return kOk;
#endif
  });
}

ZAV_EXPORT int32_t ZAVAPI zavSetSensorUrl(const char* path) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!path || path[0] != '/' || strnlen(path, 2048) > 2047)
      return kBadArgument;
    for (const char* p = path; *p; ++p) {
      if (static_cast<unsigned char>(*p) <= 0x20)
        return kBadArgument;  // would break the request line
    }
    Guard guard;
    g_config.path = path;
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavSetNetProtocol(int32_t protocol) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (protocol != 0)
      return kBadArgument;  // plain HTTP only
    Guard guard;
    g_config.net_protocol = protocol;
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavSetURLVersion(const char* version) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!version)
      return kBadArgument;
    Guard guard;
    g_config.url_version = version;
    return kOk;
  });
}

#ifdef ZAV_VARIANT_NO_CLTCREATE
extern "C"  // defined, but not exported
#else
ZAV_EXPORT
#endif
    int32_t ZAVAPI
    zavCLTCreate(void* handle, int32_t type, void** record) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!record)
      return kBadArgument;
    *record = nullptr;
    if (type != 1 && type != 2 && type != 4 && type != 6)
      return kBadArgument;
    Guard guard;
    if (!IsKnownSession(handle))
      return kBadHandle;
    if (g_config.host.empty() || g_config.path.empty())
      return kNotConfigured;
    auto object =
        std::make_unique<RecordObject>(RecordObject{static_cast<Session*>(handle), Record{}});
    object->record.type = type;
    g_records->insert(object.get());
    *record = object.release();
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavCLTSensorWriteEvent(void* record, const char* name, int32_t sequence) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!name || !*name)
      return kBadArgument;
    Guard guard;
    RecordObject* object = KnownRecord(record);
    if (!object)
      return kBadHandle;
    if (object->record.type != 6 || object->record.has_event || object->committed)
      return kWrongRecordKind;
    object->record.has_event = true;
    object->record.event = name;
    object->record.sequence = sequence;
    return kOk;
  });
}

ZAV_EXPORT int32_t ZAVAPI zavCLTSensorWriteIntProperties(void* record,
                                                         const char* key,
                                                         int32_t value) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    Property property;
    property.kind = Property::Kind::kInt;
    property.int_value = value;
    return WriteProperty(record, key, std::move(property));
  });
}

ZAV_EXPORT int32_t ZAVAPI zavCLTSensorWriteBoolProperties(void* record,
                                                          const char* key,
                                                          uint8_t value) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    Property property;
    property.kind = Property::Kind::kBool;
    property.bool_value = value != 0;
    return WriteProperty(record, key, std::move(property));
  });
}

ZAV_EXPORT int32_t ZAVAPI zavCLTSensorWriteStringProperties(void* record,
                                                            const char* key,
                                                            const char* value) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!value)
      return kBadArgument;
    Property property;
    property.kind = Property::Kind::kString;
    property.text = value;
    return WriteProperty(record, key, std::move(property));
  });
}

ZAV_EXPORT int32_t ZAVAPI zavCLTWriteInt(void* record, int32_t field_id, int32_t value) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    Field field;
    field.id = field_id;
    field.is_int = true;
    field.int_value = value;
    return WriteField(record, std::move(field));
  });
}

ZAV_EXPORT int32_t ZAVAPI zavCLTWriteData(void* record,
                                          int32_t field_id,
                                          const void* bytes,
                                          int32_t length) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (length < 0 || length > kMaxDataBytes || (!bytes && length > 0))
      return kBadArgument;
    Field field;
    field.id = field_id;
    if (length > 0)
      field.data.assign(static_cast<const char*>(bytes), static_cast<size_t>(length));
    return WriteField(record, std::move(field));
  });
}

static int32_t CommitRecord(void* record);

ZAV_EXPORT int32_t ZAVAPI zavCLTCommit(void* record) {
  return NoThrow<int32_t>(kStorageFailed, [record] { return CommitRecord(record); });
}

static int32_t CommitRecord(void* record) {
  std::string line;
  {
    Guard guard;
    RecordObject* object = KnownRecord(record);
    if (!object)
      return kBadHandle;
    if (object->committed || (object->record.type == 6 && !object->record.has_event))
      return kWrongRecordKind;
    if (!IsKnownSession(object->session))
      return kBadHandle;  // its session was freed
    Envelope envelope;
    envelope.session = object->session->id;
    envelope.pid = ::GetCurrentProcessId();
    envelope.time = static_cast<int64_t>(std::time(nullptr));
    envelope.app_id = g_config.app_id;
    envelope.app_name = g_config.app_name;
    Destination destination{g_config.host, g_config.port, g_config.path};
    const std::string id =
        object->session->id + "-" + std::to_string(++object->session->next_record);
    // The identifier is computed under the lock once per version and cached.
    auto found = g_mids->find(g_config.mid_version);
    if (found == g_mids->end())
      found =
          g_mids->emplace(g_config.mid_version, ComputeMid(g_config.mid_version, false, 0)).first;
    envelope.mid = found->second;
    line = SpoolLine(id, destination, envelope, object->record);
    object->committed = true;
  }
  if (!g_spool->Append(line)) {
    Guard guard;
    if (RecordObject* object = KnownRecord(record))
      object->committed = false;  // may be committed again
    return kStorageFailed;
  }
  g_sender->Wake();
  return kOk;
}

ZAV_EXPORT int32_t ZAVAPI zavCLTFree(void* record) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    Guard guard;
    RecordObject* object = KnownRecord(record);
    if (!object)
      return kBadHandle;
    g_records->erase(object);
    delete object;
    return kOk;
  });
}

ZAV_EXPORT char* ZAVAPI zavBuildHttpData(int32_t number,
                                         const char* bytes,
                                         int32_t length,
                                         int32_t* out_length,
                                         int32_t /*reserved*/,
                                         const char* version) {
  return NoThrow<char*>(nullptr, [&]() -> char* {
    if (out_length)
      *out_length = 0;
    if (!out_length || length < 0 || (!bytes && length > 0))
      return nullptr;
    std::string key;
    {
      Guard guard;
      key = g_config.app_key;
    }
    // A fresh nonce per call: equal payloads never look alike on the wire.
    const std::string nonce_source = NewSessionId() + NewSessionId();
    uint8_t nonce[kNonceBytes];
    for (size_t i = 0; i < kNonceBytes; ++i)
      nonce[i] = static_cast<uint8_t>(std::stoi(nonce_source.substr(2 * i, 2), nullptr, 16));
    std::string text;
    if (!BuildHttpData(number, std::string(bytes ? bytes : "", static_cast<size_t>(length)),
                       version ? version : "", key, nonce, &text))
      return nullptr;
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (!buffer)
      return nullptr;
    memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *out_length = static_cast<int32_t>(text.size());
    return buffer;
  });
}

ZAV_EXPORT char* ZAVAPI zavDecryptData(const char* bytes, int32_t length, int32_t* out_length) {
  return NoThrow<char*>(nullptr, [&]() -> char* {
    if (out_length)
      *out_length = 0;
    if (!out_length || !bytes || length <= 0)
      return nullptr;
    std::string key;
    {
      Guard guard;
      key = g_config.app_key;
    }
    OpenedData opened;
    if (!OpenHttpData(std::string(bytes, static_cast<size_t>(length)), key, &opened))
      return nullptr;
    char* buffer = static_cast<char*>(std::malloc(opened.payload.size() + 1));
    if (!buffer)
      return nullptr;
    memcpy(buffer, opened.payload.data(), opened.payload.size());
    buffer[opened.payload.size()] = '\0';
    *out_length = static_cast<int32_t>(opened.payload.size());
    return buffer;
  });
}

ZAV_EXPORT void ZAVAPI zavDataFree(void* buffer) {
  std::free(buffer);
}

ZAV_EXPORT const char* ZAVAPI zavMid() {
  return NoThrow<const char*>("", [&]() -> const char* {
    int32_t version = 1;
    {
      Guard guard;
      version = g_config.mid_version;
    }
    return CachedMid(version, version, false, 0);
  });
}

ZAV_EXPORT const char* ZAVAPI zavMidEx(int32_t number) {
  return NoThrow<const char*>("", [&]() -> const char* {
    int32_t version = 1;
    {
      Guard guard;
      version = g_config.mid_version;
    }
    if (number < 0 || number > 0x00FFFFFF)
      return "";
    // Keys 1 and 2 are the plain identifiers; extended ones are keyed apart from them.
    const int32_t key = static_cast<int32_t>(0x40000000 | (version << 24) | number);
    return CachedMid(key, version, true, number);
  });
}

ZAV_EXPORT int32_t ZAVAPI zavOpenUrl(const char* url) {
  return NoThrow<int32_t>(kStorageFailed, [&]() -> int32_t {
    if (!IsHttpUrl(url))
      return kRefused;
    const std::wstring wide = Utf8ToWide(url);
    if (wide.empty())
      return kRefused;
    const INT_PTR result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32 ? kOk : kStorageFailed;
  });
}
