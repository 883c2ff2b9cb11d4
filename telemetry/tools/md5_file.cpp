// md5_file: the package check's digest of one file, timed, for the MD5 benchmark (bench/md5.py).
//   md5_file <path>   prints {"digest": "...", "bytes": n, "seconds": s}
// Exit code 0, or 1 when the digest is empty (file missing, unreadable or empty).
#include <windows.h>

#include <cstdio>

#include "core/support/file_system.h"
#include "core/support/text_convert.h"
#include "telemetry/machine_id.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: md5_file <path>\n", stderr);
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  const std::string digest = tavrin::Md5HexOfFile(argv[1]);
  ::QueryPerformanceCounter(&end);
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  std::printf("{\"digest\": \"%s\", \"bytes\": %lld, \"seconds\": %.6f}\n", digest.c_str(),
              static_cast<long long>(tavrin::GetFileSize64(argv[1])), seconds);
  return digest.empty() ? 1 : 0;
}
