/*
 * Answers OLE drags over a window and hands a dropped file to a callback. DragEnter extracts the
 * file, asks the accepting callback and remembers the answer, which DragOver repeats because it
 * gets no data object. Drop does not rely on that answer but examines its own data again. The
 * object is counted by reference and deletes itself at the last Release.
 */
#include "win32/drop_target.h"

// After windows.h, which it needs.
#include <shellapi.h>

#include <utility>

#include "text/wide.h"

namespace pelmaro {
namespace {

// A copy for an accepted drag that offers one (opening the file copies nothing away), else none.
DWORD CopyIfOffered(bool accepted, const DWORD* effect) {
  // On entry `effect` holds what the drag's source allows, so it must be read before the answer
  // overwrites it.
  return accepted && (*effect & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

}  // namespace

std::optional<std::string> DraggedFile(IDataObject* data) {
  if (data == nullptr) return std::nullopt;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return std::nullopt;
  std::optional<std::string> file;
  const auto drop = static_cast<HDROP>(medium.hGlobal);
  // The index 0xFFFFFFFF asks for the number of files, and only a single one counts.
  if (medium.tymed == TYMED_HGLOBAL && DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
    // The first call gives the length without the terminator: "C:\a.wav" needs 8 + 1 characters,
    // and the second call returns 8, to which the string is cut.
    std::wstring path(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
    if (!path.empty()) file = Narrow(path);
  }
  // Frees the storage GetData handed over, so the path has to be copied out before this.
  ReleaseStgMedium(&medium);
  return file;
}

DropTarget::DropTarget(AcceptsFile accepts, TakesFile drop)
    : accepts_(std::move(accepts)), drop_(std::move(drop)) {}

HRESULT STDMETHODCALLTYPE DropTarget::QueryInterface(REFIID id, void** object) {
  if (object == nullptr) return E_POINTER;
  if (id == IID_IUnknown || id == IID_IDropTarget) {
    *object = static_cast<IDropTarget*>(this);
    // The pointer handed out carries a reference of its own, which the caller must release.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DropTarget::AddRef() { return InterlockedIncrement(&references_); }

ULONG STDMETHODCALLTYPE DropTarget::Release() {
  // Kept in a local because the member is gone once the object is deleted.
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return left;
}

bool DropTarget::Accepted(IDataObject* data) const {
  const std::optional<std::string> file = DraggedFile(data);
  return file && accepts_(*file);
}

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  accepted_ = Accepted(data);
  *effect = CopyIfOffered(accepted_, effect);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  *effect = CopyIfOffered(accepted_, effect);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() {
  accepted_ = false;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  accepted_ = false;
  const std::optional<std::string> file = DraggedFile(data);
  // The order matters: the drop callback has effects, so it runs last and only when all the other
  // conditions hold.
  const bool taken = file && accepts_(*file) && (*effect & DROPEFFECT_COPY) != 0 && drop_(*file);
  *effect = taken ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

}  // namespace pelmaro
