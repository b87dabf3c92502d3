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

std::vector<std::string> DraggedFiles(IDataObject* data) {
  std::vector<std::string> files;
  if (data == nullptr) return files;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return files;
  const auto drop = static_cast<HDROP>(medium.hGlobal);
  const UINT count =
      medium.tymed == TYMED_HGLOBAL ? DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) : 0;
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    files.push_back(Narrow(path));
  }
  ReleaseStgMedium(&medium);
  return files;
}

DropTarget::DropTarget(AcceptsFiles accepts, TakesFiles drop)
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

bool DropTarget::Accepted(IDataObject* data) const { return accepts_(DraggedFiles(data)); }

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
  const std::vector<std::string> files = DraggedFiles(data);
  const bool taken = accepts_(files) && (*effect & DROPEFFECT_COPY) != 0 && drop_(files);
  *effect = taken ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

}  // namespace pelmaro
