// The Windows shell and user-interface names that folderpick uses: types,
// the browse record, the allocator interface, message numbers and the six
// functions. On Windows they are the system's own (shell32, user32,
// kernel32); on Linux libshellsim provides them.
//
// Everything is 32-bit and uses the Windows calling convention (callee pops
// the arguments), on Linux as well, so that both builds call alike.
#pragma once

#include <cstdint>

static_assert(sizeof(void*) == 4, "these declarations describe 32-bit Windows");

#define SHELL_STDCALL __attribute__((stdcall))

typedef int32_t BOOL;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int32_t HRESULT;  // negative means failure
typedef uint32_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;

typedef struct ShellWindow* HWND;

// An item identifier list: a run of items, each a 16-bit byte count (the
// count included) and that many bytes less two, closed by a zero count. The
// dialog hands them out from the shell allocator.
struct ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

enum : UINT { MAX_PATH = 260 };

// The shell's task allocator. Callers reach it through its function table;
// each method takes the allocator itself first.
struct IMalloc;
struct IMallocVtbl {
    HRESULT(SHELL_STDCALL* QueryInterface)(IMalloc* self, const void* interfaceId, void** result);
    UINT(SHELL_STDCALL* AddRef)(IMalloc* self);
    UINT(SHELL_STDCALL* Release)(IMalloc* self);
    void*(SHELL_STDCALL* Alloc)(IMalloc* self, UINT size);
    void*(SHELL_STDCALL* Realloc)(IMalloc* self, void* block, UINT size);
    void(SHELL_STDCALL* Free)(IMalloc* self, void* block);
    UINT(SHELL_STDCALL* GetSize)(IMalloc* self, void* block);
    int32_t(SHELL_STDCALL* DidAlloc)(IMalloc* self, void* block);
    void(SHELL_STDCALL* HeapMinimize)(IMalloc* self);
};
struct IMalloc {
    const IMallocVtbl* lpVtbl;
};

// Called by the dialog while it is open: (dialog window, message, long
// parameter, lParam of the record); the result is 0 for every message.
typedef int32_t(SHELL_STDCALL* BFFCALLBACK)(HWND window, UINT message, LPARAM lParam, LPARAM data);

// The record that opens the folder dialog: eight words.
struct BROWSEINFOA {
    HWND hwndOwner;          // the window the dialog belongs to, or none
    LPCITEMIDLIST pidlRoot;  // nil: the whole shell namespace
    LPSTR pszDisplayName;    // nil, or a MAX_PATH buffer for the chosen item's name
    LPCSTR lpszTitle;        // nil, or text above the tree
    UINT ulFlags;            // BIF_* bits
    BFFCALLBACK lpfn;        // nil, or the callback
    LPARAM lParam;           // passed to the callback as its last argument
    int32_t iImage;          // written by the dialog: the chosen item's image
};
static_assert(sizeof(BROWSEINFOA) == 32, "BROWSEINFOA is eight words");

enum : UINT {
    BIF_RETURNONLYFSDIRS = 0x0001,  // only file-system folders can be accepted
    BIF_STATUSTEXT = 0x0004,        // the dialog has a status text line
};

// Messages the dialog sends to the callback.
enum : UINT {
    BFFM_INITIALIZED = 1,  // the dialog has opened
    BFFM_SELCHANGED = 2,   // the highlight moved; lParam is the item's identifier list
};

// Messages the callback sends to the dialog window.
enum : UINT {
    WM_USER = 0x0400,
    BFFM_SETSTATUSTEXTA = WM_USER + 100,  // word parameter 0, long parameter the text
    BFFM_SETSELECTIONA = WM_USER + 102,   // word parameter 1: the long parameter is a path
};

extern "C" {
HRESULT SHELL_STDCALL SHGetMalloc(IMalloc** result);
LPITEMIDLIST SHELL_STDCALL SHBrowseForFolderA(BROWSEINFOA* browseInfo);
BOOL SHELL_STDCALL SHGetPathFromIDListA(LPCITEMIDLIST items, LPSTR path);
HWND SHELL_STDCALL GetForegroundWindow();
DWORD SHELL_STDCALL GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
LRESULT SHELL_STDCALL SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}
