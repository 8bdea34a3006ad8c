// A built module file loaded as a host loads it, and its entry point found
// by the name a host looks up: dlopen and dlsym on Linux, LoadLibrary and
// GetProcAddress on Windows.
#pragma once
#include <map>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "tests/testhost/testhost.h"

// A 32-bit Windows host looks the entry point up with the C name's leading
// underscore (see MEX_ENTRY in host/host.h).
#if defined(_WIN64)
const char* const moduleSuffix = ".mexw64";
const char* const moduleExport = "mexFunction";
const char* const pathSeparator = "\\";
#elif defined(_WIN32)
const char* const moduleSuffix = ".mexw32";
const char* const moduleExport = "_mexFunction";
const char* const pathSeparator = "\\";
#else
const char* const moduleSuffix = ".mexa64";
const char* const moduleExport = "mexFunction";
const char* const pathSeparator = "/";
#endif

// The file of module `name` in the folder dir.
inline std::string moduleFile(const std::string& dir, const std::string& name)
{
    return dir + pathSeparator + name + moduleSuffix;
}

// Loads the file and finds its entry point; null, with *error saying why,
// when either fails. *handle (if given) receives the loaded library.
inline thMexFunction loadModuleFile(const std::string& path, std::string* error, void** handle = nullptr)
{
#ifdef _WIN32
    HMODULE h = LoadLibraryA(path.c_str());
    if (handle)
        *handle = h;
    if (!h) {
        *error = "LoadLibrary(" + path + ") failed, error " + std::to_string(GetLastError());
        return nullptr;
    }
    FARPROC p = GetProcAddress(h, moduleExport);
    if (!p) {
        *error = path + " has no export " + moduleExport;
        return nullptr;
    }
    return reinterpret_cast<thMexFunction>(reinterpret_cast<void (*)()>(p));
#else
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle)
        *handle = h;
    if (!h) {
        *error = dlerror();
        return nullptr;
    }
    void* p = dlsym(h, moduleExport);
    if (!p)
        *error = path + " has no export " + moduleExport;
    return reinterpret_cast<thMexFunction>(p);
#endif
}

#ifdef TOOLBOX_DIR
// A module of the build's toolbox folder, loaded on first use; null, with
// *error (if given) saying why, when it cannot be loaded.
inline thMexFunction toolboxModule(const std::string& name, std::string* error = nullptr)
{
    struct Loaded {
        thMexFunction f;
        std::string error;
    };
    static std::map<std::string, Loaded> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        Loaded l;
        l.f = loadModuleFile(moduleFile(TOOLBOX_DIR, name), &l.error);
        it = loaded.emplace(name, l).first;
    }
    if (error)
        *error = it->second.error;
    return it->second.f;
}
#endif
