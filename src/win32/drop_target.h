#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmaro {

// The file of a drag that carries exactly one (CF_HDROP), else none.
std::optional<std::string> DraggedFile(IDataObject* data);

// A window's drop target, which decides at the drag: a drag of exactly one file that `accepts`
// takes is a copy, anything else gets the "no" cursor. The drop hands that file to `drop`, which
// tells whether it took it.
class DropTarget final : public IDropTarget {
 public:
  using AcceptsFile = std::function<bool(const std::string&)>;
  using TakesFile = std::function<bool(const std::string&)>;
  DropTarget(AcceptsFile accepts, TakesFile drop);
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

  AcceptsFile accepts_;
  TakesFile drop_;
  LONG references_ = 1;
  bool accepted_ = false;  // the answer for the drag under way
};

// Gives a COM object's reference back, for a unique_ptr that holds one.
struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
using DropTargetPtr = std::unique_ptr<DropTarget, ComRelease>;

}  // namespace pelmaro
