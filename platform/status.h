// 32-bit status codes in the HRESULT style. Zero is success, one is "false or
// nothing done", negative values are failures. Every operation that crosses a
// library boundary answers one of these; no exception ever does.
#pragma once

#include <cstdint>

namespace qv {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// True for S_OK, S_FALSE and every other non-negative status.
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
// True for every negative status.
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// A short English name of a status ("S_OK", "E_FAIL", ... or "0x%08X").
const char* StatusName(HRESULT hr);

}  // namespace qv
