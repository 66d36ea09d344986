// GL entry-point lookup, gated by what the current context says it supports.
// glXGetProcAddressARB hands back a dispatch stub for any name at all, even a made-up one,
// and wglGetProcAddress may answer for names of another context, so a non-null address
// says nothing. We answer only for names whose support we can read off the current
// context: its version, or its extension list. The window system's own lookup is in the
// platform layer.
#include "tga_internal.h"

#include <cstdio>
#include <cstring>

namespace tga {

namespace {

struct KnownEntryPoint {
    const char* name;
    int coreMajor, coreMinor; // GL version that made it core
    const char* extension;    // or the extension that provides it
};

const KnownEntryPoint knownEntryPoints[] = {
    {"glCompressedTexImage2DARB", 1, 3, "GL_ARB_texture_compression"},
    {"glGetCompressedTexImageARB", 1, 3, "GL_ARB_texture_compression"},
};

bool contextHasVersion(int major, int minor) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int haveMajor = 0, haveMinor = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d", &haveMajor, &haveMinor) != 2) {
        return false;
    }
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

// A whole-word match: "GL_EXT_foo" must not match "GL_EXT_foo_bar".
bool contextHasExtension(const char* extension) {
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (list == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(extension);
    for (const char* at = std::strstr(list, extension); at != nullptr;
         at = std::strstr(at + length, extension)) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

} // namespace

GlProc lookupGlEntryPoint(const char* name) {
    for (const KnownEntryPoint& known : knownEntryPoints) {
        if (std::strcmp(known.name, name) != 0) {
            continue;
        }
        if (!contextHasVersion(known.coreMajor, known.coreMinor) &&
            !contextHasExtension(known.extension)) {
            return nullptr;
        }
        return platformProcAddress(name);
    }
    return nullptr; // not a name we can vouch for
}

GlProcLookup glEntryPointLookup = lookupGlEntryPoint;

} // namespace tga
