// The installer's downloader alone, for the download benchmark: fetches one package address
// with CDownloader (two segments, MD5 check) into a folder, then times the package's MD5 once
// more on its own, and prints one JSON line with the figures.
//
// Usage: download_harness.exe <url> <md5 or -> <package folder with trailing backslash>
//                             [bytes per receive call; default: the transfer's own]
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/store/app_info.h"
#include "core/store/settings_file.h"
#include "core/support/text_convert.h"
#include "gateway/pkg_info.h"
#include "net/held_package.h"
#include "net/download_thread.h"
#include "net/downloader.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

constexpr DWORD kPollMs = 50;  // as the progress tick

// The gateway's answer, given on the command line.
class FixedPkgInfo : public IPkgInfo {
 public:
  FixedPkgInfo(std::string url, std::string md5) : url_(std::move(url)), md5_(std::move(md5)) {}
  int32_t GetState() override { return 1; }
  int64_t GetPackageSize() override { return 0; }
  int64_t GetInstallationSize() override { return 0; }
  const char* GetVersionCode() override { return nullptr; }
  int32_t GetDownloadUrlCount() override { return 1; }
  const char* GetDownloadUrl(int32_t index) override { return index == 0 ? url_.c_str() : nullptr; }
  const char* GetMd5() override { return md5_.empty() ? nullptr : md5_.c_str(); }
  void Reset() override {}

 private:
  const std::string url_;
  const std::string md5_;
};

// No product installed; no version resources.
class NoAppInfo : public IAppInfo {
 public:
  bool Refresh() override { return true; }
  std::wstring GetAppPath() override { return std::wstring(); }
  std::wstring GetAppVersion() override { return std::wstring(); }
  std::wstring GetFileProductVersion(const std::wstring&) override { return std::wstring(); }
};

// The benchmark measures the download, not the analytics library: reports go nowhere.
class SilentLogger : public ILoggerServer {
 public:
  bool SendClick(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  bool SendRunRecord(int32_t, const std::string&, const std::string&, const std::string&,
                     const std::string&, const std::vector<std::string>&) override {
    return false;
  }
  bool SendEvent(const std::string&) override { return false; }
  void ClearProperties() override {}
  void SetIntProperty(const std::string&, int32_t) override {}
  void SetBoolProperty(const std::string&, bool) override {}
  void SetStringProperty(const std::string&, const std::string&) override {}
  bool SendStartRecord(int32_t, const std::string&, const std::string&,
                       const std::string&) override {
    return false;
  }
  std::string BuildHttpData(int32_t, const std::string&) override { return std::string(); }
  std::string DecryptData(const std::string&) override { return std::string(); }
  std::string GetMid() override { return std::string(); }
  std::string GetMidEx(int32_t) override { return std::string(); }
  bool InitAnalytics() override { return false; }
  bool ReleaseAnalytics() override { return false; }
  bool OpenUrl(const std::string&) override { return false; }
  int32_t RunAsUser(const std::string&, const std::string&, int32_t, int32_t, int32_t) override {
    return 0;
  }
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double FileTimeSeconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / 1e7;
}

// User and kernel time of the whole process so far.
double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user))
    return 0.0;
  return FileTimeSeconds(user) + FileTimeSeconds(kernel);
}

int Run(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: download_harness <url> <md5 or -> <package folder\\> [receive bytes]\n");
    return 2;
  }
  const int receive_size = argc == 5 ? _wtoi(argv[4]) : CDownloadThread::kReceiveChunk;
  CDownloadThread::SetReceiveChunkForTesting(receive_size);
  const std::string url = WideToUtf8(argv[1]);
  const std::string md5 = WideToUtf8(argv[2]) == "-" ? std::string() : WideToUtf8(argv[2]);
  const std::wstring folder = argv[3];

  SilentLogger logger;
  SetLoggerServerForTesting(&logger);
  FixedPkgInfo info(url, md5);
  NoAppInfo app;
  ::DeleteFileW((folder + L"config.ini").c_str());
  SettingsFile settings(folder + L"config.ini");

  DownloadSources sources;
  sources.pkg_info = [&info]() -> IPkgInfo* { return &info; };
  sources.app_info = &app;
  sources.settings = &settings;
  sources.package_folder = folder;
  sources.own_module_path = L"C:\\bench\\TavrinOrvikSetup.exe";
  sources.fallback_address = url;

  IDownloader* downloader = CreateDownloader(sources);
  if (!downloader)
    return 3;
  LARGE_INTEGER start, done, hashed;
  ::QueryPerformanceCounter(&start);
  int32_t state = downloader->Start() ? downloader->Poll() : kDownloaderFailed;
  while (state == kDownloaderRunning) {
    ::Sleep(kPollMs);
    state = downloader->Poll();
  }
  ::QueryPerformanceCounter(&done);
  const std::wstring path = downloader->GetFilePath();
  downloader->Release();

  // The package check on its own, as the downloader's Poll runs it: the file held, then hashed
  // through that handle.
  // Its CPU time too: the benchmark leaves this pass out of the installer's CPU, and on a busy
  // machine its wall time is longer than the CPU time it took.
  const double cpu_before = ProcessCpuSeconds();
  LARGE_INTEGER hash_start;
  ::QueryPerformanceCounter(&hash_start);
  std::string digest;
  if (std::unique_ptr<HeldPackageFile> package = HeldPackageFile::Open(path))
    digest = package->Md5Hex();
  ::QueryPerformanceCounter(&hashed);
  const double md5_cpu = ProcessCpuSeconds() - cpu_before;

  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof(memory));
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);

  WIN32_FILE_ATTRIBUTE_DATA attributes = {};
  ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes);
  const double bytes = static_cast<double>(attributes.nFileSizeHigh) * 4294967296.0 +
                       static_cast<double>(attributes.nFileSizeLow);
  std::printf(
      "{\"state\": %d, \"receive_size\": %d, \"bytes\": %.0f, \"download_s\": %.3f, \"md5\": \"%s\", "
      "\"md5_s\": %.3f, \"md5_cpu_s\": %.3f, \"peak_working_set_mb\": %.2f, \"peak_private_mb\": %.2f, "
      "\"cpu_user_s\": %.3f, \"cpu_kernel_s\": %.3f}\n",
      state, receive_size, bytes, Seconds(start, done), digest.c_str(), Seconds(hash_start, hashed), md5_cpu,
      static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0,
      static_cast<double>(memory.PeakPagefileUsage) / 1048576.0, FileTimeSeconds(user),
      FileTimeSeconds(kernel));
  std::fflush(stdout);
  SetLoggerServerForTesting(nullptr);
  return state == kDownloaderReady ? 0 : 1;
}

}  // namespace
}  // namespace tavrin

int wmain(int argc, wchar_t** argv) {
  return tavrin::Run(argc, argv);
}
