// What Windows itself tells of a file, read through its own API: for a
// program, the version details Explorer's Properties show and the sizes of
// its first icon; for a shortcut (.lnk), the program it starts and its
// working folder. One NAME=VALUE line each, in UTF-8. Given NAME=VALUE
// arguments, it fails (exit 1) unless each one is among them.
//   file_details FILE [NAME=VALUE...]
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

using Details = std::vector<std::pair<std::string, std::string>>;

void version_details(const std::wstring& file, Details& out) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return;
    struct Translation {
        WORD language, code_page;
    }* tr = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) ||
        len < sizeof(Translation))
        return;
    wchar_t lang[16];
    swprintf(lang, 16, L"%04x%04x", tr->language, tr->code_page);
    out.emplace_back("Translation", utf8(lang));
    for (const wchar_t* name : {L"ProductName", L"FileDescription", L"FileVersion", L"ProductVersion",
                                L"CompanyName", L"LegalCopyright", L"OriginalFilename", L"InternalName"}) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\") + lang + L"\\" + name;
        wchar_t* value = nullptr;
        if (VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &len) && len > 0)
            out.emplace_back(utf8(name), utf8(value));
    }
}

// The sizes in the first icon group, the one Explorer shows.
BOOL CALLBACK first_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto* out = reinterpret_cast<std::wstring*>(found);
    *out = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
    return FALSE;
}

void icon_sizes(const std::wstring& file, Details& out) {
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return;
    std::wstring group;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), first_name, reinterpret_cast<LONG_PTR>(&group));
    if (!group.empty()) {
        HRSRC res = FindResourceW(module, group.c_str(), MAKEINTRESOURCEW(14));
        const auto* dir = res ? static_cast<const BYTE*>(LockResource(LoadResource(module, res))) : nullptr;
        if (dir) {
            // GRPICONDIR: reserved, type, count (WORDs), then 14-byte entries
            // whose first byte is the width (0 for 256).
            const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
            std::string sizes;
            for (WORD i = 0; i < count; ++i) {
                const int w = dir[6 + 14 * i];
                sizes += (sizes.empty() ? "" : ",") + std::to_string(w == 0 ? 256 : w);
            }
            out.emplace_back("Icon", utf8(group) + " " + sizes);
        }
    }
    FreeLibrary(module);
}

void shortcut_details(const std::wstring& file, Details& out) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
                // The target from its item list, whose names are Unicode; the
                // plain path beside it may be in the ANSI code page only.
                wchar_t buf[MAX_PATH * 4];
                PIDLIST_ABSOLUTE items = nullptr;
                if (SUCCEEDED(link->GetIDList(&items)) && items && SHGetPathFromIDListW(items, buf))
                    out.emplace_back("Target", utf8(buf));
                else if (SUCCEEDED(link->GetPath(buf, MAX_PATH * 4, nullptr, 0)))
                    out.emplace_back("Target", utf8(buf));
                CoTaskMemFree(items);
                if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH * 4)))
                    out.emplace_back("WorkingDirectory", utf8(buf));
            }
            persist->Release();
        }
        link->Release();
    }
    CoUninitialize();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: file_details FILE [NAME=VALUE...]\n", stderr);
        return 2;
    }
    const std::wstring file = argv[1];
    Details details;
    const bool is_link = file.size() > 4 && _wcsicmp(file.c_str() + file.size() - 4, L".lnk") == 0;
    if (is_link) {
        shortcut_details(file, details);
    } else {
        version_details(file, details);
        icon_sizes(file, details);
    }
    for (const auto& [name, value] : details) std::printf("%s=%s\n", name.c_str(), value.c_str());
    int status = details.empty() ? 1 : 0;
    for (int i = 2; i < argc; ++i) {
        const std::string want = utf8(argv[i]);
        bool found = false;
        for (const auto& [name, value] : details) found = found || name + "=" + value == want;
        if (!found) {
            std::printf("MISSING %s\n", want.c_str());
            status = 1;
        }
    }
    std::fflush(stdout);
    return status;
}
