// GL entry-point lookup, gated by what the current context says it supports; the
// compression probe that every load runs through it; and what the loader must know of the
// current context: its profile, its swizzle, its limits.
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
    int coreMajor, coreMinor; // GL version that made it core (0, 0: none did)
    const char* extension;    // or the extension that provides it (null: none)
};

const KnownEntryPoint knownEntryPoints[] = {
    {"glCompressedTexImage2DARB", 1, 3, "GL_ARB_texture_compression"},
    {"glGetCompressedTexImageARB", 1, 3, "GL_ARB_texture_compression"},
    {"glGetStringi", 3, 0, nullptr},
    {"glBindBuffer", 1, 5, nullptr},
    {"glBindBufferARB", 0, 0, "GL_ARB_vertex_buffer_object"},
};

struct GlVersion {
    int major, minor;
};

// "4.5 (Core Profile) Mesa 22.3.6", "2.1 Mesa ...": 0.0 when unreadable.
GlVersion contextVersion() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    GlVersion out = {0, 0};
    if (version == nullptr || std::sscanf(version, "%d.%d", &out.major, &out.minor) != 2) {
        return GlVersion{0, 0};
    }
    return out;
}

bool versionAtLeast(GlVersion have, int major, int minor) {
    return have.major > major || (have.major == major && have.minor >= minor);
}

bool contextHasVersion(int major, int minor) {
    return versionAtLeast(contextVersion(), major, minor);
}

bool contextHasExtension(const char* extension) {
    if (extension == nullptr) {
        return false;
    }
    if (contextHasVersion(3, 0)) {
        // Core profiles have no glGetString(GL_EXTENSIONS), and every 3.0 context has this.
        const auto getStringi =
            reinterpret_cast<PFNGLGETSTRINGIPROC>(platformProcAddress("glGetStringi"));
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; getStringi != nullptr && i < count; ++i) {
            const char* name =
                reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (name != nullptr && std::strcmp(name, extension) == 0) {
                return true;
            }
        }
        return false;
    }
    // A whole-word match: "GL_EXT_foo" must not match "GL_EXT_foo_bar".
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
        const bool core =
            known.coreMajor > 0 && contextHasVersion(known.coreMajor, known.coreMinor);
        if (!core && !contextHasExtension(known.extension)) {
            return nullptr;
        }
        return platformProcAddress(name);
    }
    return nullptr; // not a name we can vouch for
}

GlProcLookup glEntryPointLookup = lookupGlEntryPoint;

} // namespace tga

unsigned char compressionAvailable = 1;

namespace {

// The context this thread's probe last asked (each thread keeps its own: threads with
// contexts of their own each probe theirs). Asking it again could only give the same
// answer, and the lookups cost a few microseconds on every load of a small file.
thread_local const void* probedContext = nullptr;

} // namespace

void probeTextureCompression(void) {
    const void* context = tga::platformCurrentContext();
    // Without a context nothing can be learnt (and GL must not be called).
    if (context == nullptr || context == probedContext) {
        return;
    }
    probedContext = context;
    // Only tested for null: uploads ask for compressed formats through the internal-format
    // argument of the ordinary calls, never through these.
    const tga::GlProc compress = tga::glEntryPointLookup("glCompressedTexImage2DARB");
    const tga::GlProc readBack = tga::glEntryPointLookup("glGetCompressedTexImageARB");
    // Once off, off for good: a later context is not trusted to have gained it. Threads
    // probe at once, so the flag is written (and read, by uploads) atomically.
    if (compress == nullptr || readBack == nullptr) {
        __atomic_store_n(&compressionAvailable, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
    }
}

namespace tga {

namespace {

// Core profiles (3.2 and later), forward-compatible contexts (3.0 and later) and 3.1 without
// GL_ARB_compatibility have none of the fixed-function formats and state.
bool hasFixedFunction(GlVersion version) {
    if (!versionAtLeast(version, 3, 0)) {
        return true;
    }
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    if (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) {
        return false;
    }
    if (versionAtLeast(version, 3, 2)) {
        GLint profile = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        return (profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0;
    }
    return !versionAtLeast(version, 3, 1) || contextHasExtension("GL_ARB_compatibility");
}

GlContext learnCurrentContext() {
    const GlVersion version = contextVersion();
    GlContext gl = {};
    gl.major = version.major;
    gl.minor = version.minor;
    gl.fixedFunction = hasFixedFunction(version);
    gl.swizzle = versionAtLeast(version, 3, 3) || contextHasExtension("GL_ARB_texture_swizzle") ||
                 contextHasExtension("GL_EXT_texture_swizzle");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl.maxTextureSize);
    // A buffer bound to GL_PIXEL_UNPACK_BUFFER would turn our pointers into offsets in it.
    if (versionAtLeast(version, 2, 1)) {
        gl.bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(lookupGlEntryPoint("glBindBuffer"));
    } else if (contextHasExtension("GL_ARB_pixel_buffer_object")) {
        gl.bindBuffer =
            reinterpret_cast<PFNGLBINDBUFFERPROC>(lookupGlEntryPoint("glBindBufferARB"));
    }
    return gl;
}

// Per thread, plain values: the context current in this thread, and what it has.
thread_local const void* learntContext = nullptr;
thread_local GlContext learnt = {};

} // namespace

const GlContext* currentGlContext() {
    const void* context = platformCurrentContext();
    if (context == nullptr) {
        return nullptr;
    }
    if (context != learntContext) {
        learnt = learnCurrentContext();
        learntContext = context;
    }
    return &learnt;
}

} // namespace tga
