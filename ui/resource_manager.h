// The skin image store: unpacks the skin archive (the program's resource 103 of type
// "BinarySystem") once into the work folder's "images\" and hands out decoded pictures by file
// name. One store per main window, created before any view and destroyed after every widget
// that drew with its pictures. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/gdiplus_session.h"

namespace tavrin {

class IResourceMgr {
 public:
  // The decoded picture of a skin file such as "main_bg.png", or null: for a null name (nothing
  // reported) and for a name the store does not hold (reported). Names match exactly, letter
  // case included. The store keeps ownership; a picture lives until the store is destroyed.
  // Decoded on first request; a file that does not decode gives a picture whose status is an
  // error (drawing it draws nothing).
  virtual Gdiplus::Image* GetImage(const wchar_t* name) = 0;
  virtual ~IResourceMgr() = default;
};

class CResourceManager : public IResourceMgr {
 public:
  // Uses the process's work folder and the program's own module. Starts GDI+ and prepares the
  // image folder; raises Failure "make dir failed" when the image folder cannot be created and
  // "load resource error" when no picture could be made available.
  CResourceManager();
  // `work_folder`: ends in a separator, or is empty when none could be made (then nothing is
  // written anywhere and construction fails). `module`: where resource 103 is looked up.
  CResourceManager(const std::wstring& work_folder, HMODULE module);
  ~CResourceManager() override;
  CResourceManager(const CResourceManager&) = delete;
  CResourceManager& operator=(const CResourceManager&) = delete;

  Gdiplus::Image* GetImage(const wchar_t* name) override;

  // Number of files found in the image folder.
  size_t image_count() const { return entries_.size(); }

 private:
  struct Entry {
    std::wstring full_path;                 // absolute
    std::wstring name;                      // final component of full_path; the lookup key
    std::unique_ptr<Gdiplus::Image> image;  // null until first requested
  };

  void Prepare();
  bool ScanImageFolder();        // step A
  bool UnpackArchiveOnDisk();    // step B
  bool WriteArchiveAndUnpack();  // step C
  std::wstring ImageFolder() const { return work_folder_ + L"images\\"; }
  std::wstring ArchivePath() const { return work_folder_ + L"Resource.zip"; }

  // Declared first: shut down last, after every decoded picture is gone (also when the
  // constructor raises).
  GdiplusSession gdiplus_;
  std::wstring work_folder_;
  HMODULE module_ = nullptr;
  std::vector<std::unique_ptr<Entry>> entries_;  // sorted by name once filled
};

// The factory the main window calls: the prepared store, or null when preparing it failed (the
// failure text is not passed on; the main window reports its own).
std::unique_ptr<IResourceMgr> CreateResourceManager();
// The same over an explicit work folder and resource module (see the CResourceManager
// constructor).
std::unique_ptr<IResourceMgr> CreateResourceManager(const std::wstring& work_folder,
                                                    HMODULE module);

}  // namespace tavrin
