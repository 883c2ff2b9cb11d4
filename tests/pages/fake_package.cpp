// A stand-in for the package installer in the progress page tests. It writes its command line
// (UTF-8) to <DIR>\command_line.txt, waits while <DIR>\hold exists, and exits with the number in
// <DIR>\exit_code.txt (0 when there is none). <DIR> is the text between /DIR=" and the next quote.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring DirOf(const std::wstring& line) {
  const std::wstring key = L"/DIR=\"";
  const size_t start = line.find(key);
  if (start == std::wstring::npos)
    return std::wstring();
  const size_t begin = start + key.size();
  const size_t end = line.find(L'"', begin);
  return line.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty())
    return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        nullptr);
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring line = ::GetCommandLineW();
  const std::wstring dir = DirOf(line);
  if (dir.empty())
    return 2;
  const std::string bytes = ToUtf8(line);
  HANDLE file = ::CreateFileW((dir + L"\\command_line.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  while (::GetFileAttributesW((dir + L"\\hold").c_str()) != INVALID_FILE_ATTRIBUTES)
    ::Sleep(20);
  unsigned long code = 0;
  file = ::CreateFileW((dir + L"\\exit_code.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char text[32] = {};
    DWORD read = 0;
    ::ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
    ::CloseHandle(file);
    code = std::strtoul(text, nullptr, 10);
  }
  return static_cast<int>(code);
}
