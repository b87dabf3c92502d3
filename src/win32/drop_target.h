#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmaro {

// The files of a drag (CF_HDROP), none for a drag of anything else.
std::vector<std::string> DraggedFiles(IDataObject* data);

// A window's drop target, which decides at the drag: a drag of files that `accepts` takes is a
// copy, anything else gets the "no" cursor. The drop hands the files to `drop`, which tells
// whether it took them.
class DropTarget final : public IDropTarget {
 public:
  using AcceptsFiles = std::function<bool(const std::vector<std::string>&)>;
  using TakesFiles = std::function<bool(const std::vector<std::string>&)>;
  DropTarget(AcceptsFiles accepts, TakesFiles drop);
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at,
                                      DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;

 private:
  ~DropTarget() = default;  // COM's: the last Release deletes it
  bool Accepted(IDataObject* data) const;

  AcceptsFiles accepts_;
  TakesFiles drop_;
  LONG references_ = 1;
  bool accepted_ = false;  // the answer for the drag under way
};

// Gives a COM object's reference back, for a unique_ptr that holds one.
struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
using DropTargetPtr = std::unique_ptr<DropTarget, ComRelease>;

}  // namespace pelmaro
