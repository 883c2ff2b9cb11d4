#include "core/support/plain_file.h"

#include <vector>

namespace tavrin {
namespace {

// Others may read the file, and rename or delete its name: a handle that outlives its run (a
// killed process whose handles close late, a scanner reading the log) never stops the next run
// from putting the name aside.
constexpr DWORD kShareReadDelete = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle opened with FILE_FLAG_OPEN_REPARSE_POINT names the link itself when the name is one;
// the file's own facts then tell what it is.
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(file, &info))
    return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                               FILE_ATTRIBUTE_DEVICE))
    return false;
  return info.nNumberOfLinks == 1 && ::GetFileType(file) == FILE_TYPE_DISK;
}

ScopedFileHandle OpenPlain(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  if (path.empty())
    return ScopedFileHandle();
  ScopedFileHandle file(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (file && !IsPlainFile(file.get()))
    file.Close();
  return file;
}

}  // namespace

ScopedFileHandle OpenPlainFileForWriting(const std::wstring& path, bool create_only) {
  return OpenPlain(path, GENERIC_READ | GENERIC_WRITE, kShareReadDelete,
                   create_only ? CREATE_NEW : OPEN_ALWAYS);
}

bool ReadPlainFile(const std::wstring& path, size_t limit, std::string* bytes) {
  ScopedFileHandle file = OpenPlain(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  if (!file)
    return false;
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<uint64_t>(size.QuadPart) > limit)
    return false;
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text.empty() &&
      (!::ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &read, nullptr) ||
       read != text.size()))
    return false;
  *bytes = std::move(text);
  return true;
}

int64_t PlainFileSize(const std::wstring& path) {
  ScopedFileHandle file = OpenPlain(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  LARGE_INTEGER size = {};
  if (!file || !::GetFileSizeEx(file.get(), &size))
    return -1;
  return size.QuadPart;
}

bool RewritePlainFile(HANDLE file, const std::string& bytes) {
  LARGE_INTEGER zero = {};
  if (!::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN))
    return false;
  DWORD written = 0;
  if (!bytes.empty() &&
      (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
       written != bytes.size()))
    return false;
  return ::SetEndOfFile(file) && ::FlushFileBuffers(file);
}

bool AppendToFile(HANDLE file, const std::string& bytes) {
  LARGE_INTEGER zero = {};
  if (!::SetFilePointerEx(file, zero, nullptr, FILE_END))
    return false;
  DWORD written = 0;
  return bytes.empty() ||
         (::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
          written == bytes.size());
}

}  // namespace tavrin
