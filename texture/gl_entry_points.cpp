// What the loader knows of the current context, learnt once per context into one record
// (GlContext): ES or desktop, its version and profile, its formats and limits, the unpack
// names it has, and the GL functions the loader calls there. Beside it, the gated entry-point
// lookup and the compression probe, which read that record.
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

// The extensions learning asks about, read from the context's list in one pass.
enum Extension {
    ARB_TEXTURE_COMPRESSION,
    ARB_TEXTURE_SWIZZLE,
    EXT_TEXTURE_SWIZZLE,
    ARB_COMPATIBILITY,
    ARB_PIXEL_BUFFER_OBJECT,
    ARB_VERTEX_BUFFER_OBJECT,
    EXT_UNPACK_SUBIMAGE,
    NV_PIXEL_BUFFER_OBJECT,
    APPLE_TEXTURE_MAX_LEVEL,
    ARB_TEXTURE_NON_POWER_OF_TWO,
    OES_TEXTURE_NPOT,
    EXT_TEXTURE_SRGB,
    EXT_SRGB,
    EXTENSION_COUNT
};

const char* const extensionNames[EXTENSION_COUNT] = {
    "GL_ARB_texture_compression",
    "GL_ARB_texture_swizzle",
    "GL_EXT_texture_swizzle",
    "GL_ARB_compatibility",
    "GL_ARB_pixel_buffer_object",
    "GL_ARB_vertex_buffer_object",
    "GL_EXT_unpack_subimage",
    "GL_NV_pixel_buffer_object",
    "GL_APPLE_texture_max_level",
    "GL_ARB_texture_non_power_of_two",
    "GL_OES_texture_npot",
    "GL_EXT_texture_sRGB",
    "GL_EXT_sRGB",
};

struct KnownEntryPoint {
    const char* name;
    int coreMajor, coreMinor; // desktop GL version that made it core (0, 0: none did)
    int esMajor;              // OpenGL ES version that made it core (0: none did)
    Extension extension;      // or the extension that provides it (EXTENSION_COUNT: none)
};

const KnownEntryPoint knownEntryPoints[] = {
    {"glCompressedTexImage2DARB", 1, 3, 0, ARB_TEXTURE_COMPRESSION},
    {"glGetCompressedTexImageARB", 1, 3, 0, ARB_TEXTURE_COMPRESSION},
    {"glGetStringi", 3, 0, 3, EXTENSION_COUNT},
    {"glBindBuffer", 1, 5, 2, EXTENSION_COUNT},
    {"glBindBufferARB", 0, 0, 0, ARB_VERTEX_BUFFER_OBJECT},
};

bool versionAtLeast(const GlContext& gl, int major, int minor) {
    return gl.major > major || (gl.major == major && gl.minor >= minor);
}

bool has(const GlContext& gl, Extension extension) {
    return extension != EXTENSION_COUNT && (gl.extensions & (1u << extension)) != 0;
}

// "4.5 (Core Profile) Mesa 22.3.6", "2.1 Mesa ...", "OpenGL ES 3.2 Mesa ...", "OpenGL ES-CM
// 1.1": ES or desktop and the version; 0.0 when unreadable.
void readVersion(GlContext& gl, const char* version) {
    gl.major = 0;
    gl.minor = 0;
    gl.es = false;
    if (version == nullptr) {
        return;
    }
    const char* numbers = version;
    if (std::strncmp(version, "OpenGL ES", 9) == 0) {
        gl.es = true;
        numbers = version + 9;
        while (*numbers != '\0' && (*numbers < '0' || *numbers > '9')) {
            ++numbers; // past "-CM " and the like
        }
    }
    if (std::sscanf(numbers, "%d.%d", &gl.major, &gl.minor) != 2) {
        gl.major = 0;
        gl.minor = 0;
    }
}

// Whether a space-separated list holds the name of `length` characters at name.
bool listed(const char* list, const char* name, std::size_t length) {
    for (const char* at = list; at != nullptr && *at != '\0';) {
        const char* end = std::strchr(at, ' ');
        const std::size_t size =
            end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (size == length && std::strncmp(at, name, length) == 0) {
            return true;
        }
        at = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

// Every extension of the context in one pass, as bits of gl.extensions. GL 3.0 and ES 3.0
// list them one by one (core profiles have no glGetString(GL_EXTENSIONS)).
void readExtensions(GlContext& gl) {
    gl.extensions = 0;
    const auto note = [&gl](const char* name, std::size_t length) {
        if (listed(hiddenGlExtensions, name, length)) {
            return;
        }
        for (int i = 0; i < EXTENSION_COUNT; ++i) {
            if (std::strlen(extensionNames[i]) == length &&
                std::strncmp(extensionNames[i], name, length) == 0) {
                gl.extensions |= 1u << i;
            }
        }
    };
    if (gl.major >= 3 && gl.f.getStringi != nullptr) {
        GLint count = 0;
        gl.f.getIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const char* name = reinterpret_cast<const char*>(
                gl.f.getStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (name != nullptr) {
                note(name, std::strlen(name));
            }
        }
        return;
    }
    // Whole words: "GL_EXT_foo" must not match "GL_EXT_foo_bar".
    const char* list = reinterpret_cast<const char*>(gl.f.getString(GL_EXTENSIONS));
    while (list != nullptr && *list != '\0') {
        const char* end = std::strchr(list, ' ');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - list) : std::strlen(list);
        note(list, length);
        list = end != nullptr ? end + 1 : nullptr;
    }
}

template <class Function> void find(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(platformProcAddress(name));
}

// The functions every context has (GL 1.1, ES 1.0); false when one is missing.
bool findBaseFunctions(GlFunctions& f) {
    find(f.getString, "glGetString");
    find(f.getIntegerv, "glGetIntegerv");
    find(f.getError, "glGetError");
    find(f.pixelStorei, "glPixelStorei");
    find(f.texImage2D, "glTexImage2D");
    find(f.texParameteri, "glTexParameteri");
    find(f.texParameteriv, "glTexParameteriv");
    find(f.getTexParameteriv, "glGetTexParameteriv");
    find(f.genTextures, "glGenTextures");
    find(f.bindTexture, "glBindTexture");
    return f.getString != nullptr && f.getIntegerv != nullptr && f.getError != nullptr &&
           f.pixelStorei != nullptr && f.texImage2D != nullptr && f.texParameteri != nullptr &&
           f.texParameteriv != nullptr && f.getTexParameteriv != nullptr &&
           f.genTextures != nullptr && f.bindTexture != nullptr;
}

// Core profiles (3.2 and later), forward-compatible contexts (3.0 and later) and 3.1 without
// GL_ARB_compatibility have none of the fixed-function formats and state.
bool desktopFixedFunction(const GlContext& gl) {
    if (!versionAtLeast(gl, 3, 0)) {
        return true;
    }
    if (gl.contextFlags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) {
        return false;
    }
    if (versionAtLeast(gl, 3, 2)) {
        return (gl.profileMask & GL_CONTEXT_CORE_PROFILE_BIT) == 0;
    }
    return !versionAtLeast(gl, 3, 1) || has(gl, ARB_COMPATIBILITY);
}

// What tells two desktop contexts of one version apart: 3.0's flags, 3.2's profile.
void readFlagsAndProfile(GlContext& gl) {
    gl.contextFlags = 0;
    gl.profileMask = 0;
    if (gl.es || gl.major < 3) {
        return;
    }
    gl.f.getIntegerv(GL_CONTEXT_FLAGS, &gl.contextFlags);
    if (versionAtLeast(gl, 3, 2)) {
        gl.f.getIntegerv(GL_CONTEXT_PROFILE_MASK, &gl.profileMask);
    }
}

void keepVersion(GlContext& gl, const char* version) {
    gl.version[0] = '\0';
    if (version != nullptr) {
        std::snprintf(gl.version, sizeof gl.version, "%s", version);
    }
    // "4.5 (Core Profile) Mesa ...": from 3.2 on, where the forward-compatible flag changes
    // nothing the loader uses, a version that names its profile tells the contexts apart.
    gl.profileInVersion =
        !gl.es && versionAtLeast(gl, 3, 2) && std::strstr(gl.version, " Profile)") != nullptr;
}

// Whether the current context is the one gl was learnt in, as far as anything the loader
// uses could differ: one glGetString, and two glGetIntegerv in a desktop GL 3 whose version
// does not name its profile.
bool stillTheContextLearnt(const GlContext& gl) {
    const char* version = reinterpret_cast<const char*>(gl.f.getString(GL_VERSION));
    if (version == nullptr || std::strncmp(version, gl.version, sizeof gl.version - 1) != 0) {
        return false;
    }
    if (gl.es || gl.major < 3 || gl.profileInVersion) {
        return true;
    }
    GLint flags = 0;
    gl.f.getIntegerv(GL_CONTEXT_FLAGS, &flags);
    GLint profile = 0;
    if (versionAtLeast(gl, 3, 2)) {
        gl.f.getIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    }
    return flags == gl.contextFlags && profile == gl.profileMask;
}

// Learns the current context into gl; false when it lacks a function every GL has.
bool learnCurrentContext(GlContext& gl) {
    gl = GlContext{};
    if (!findBaseFunctions(gl.f)) {
        return false;
    }
    const char* version = reinterpret_cast<const char*>(gl.f.getString(GL_VERSION));
    readVersion(gl, version);
    keepVersion(gl, version);
    readFlagsAndProfile(gl);
    if (gl.major >= 3) {
        find(gl.f.getStringi, "glGetStringi");
    }
    readExtensions(gl);
    const bool desktopCompatibility = !gl.es && desktopFixedFunction(gl);
    gl.luminanceFormats = gl.es || desktopCompatibility;
    gl.textureEnvironment = desktopCompatibility || (gl.es && gl.major < 2);
    if (gl.textureEnvironment) {
        find(gl.f.texEnvf, "glTexEnvf");
        gl.textureEnvironment = gl.f.texEnvf != nullptr;
    }
    gl.swizzleRgba = !gl.es && (versionAtLeast(gl, 3, 3) || has(gl, ARB_TEXTURE_SWIZZLE) ||
                                has(gl, EXT_TEXTURE_SWIZZLE));
    // WebGL 2 is ES 3.0 without the texture swizzle ("OpenGL ES 3.0 (WebGL 2.0 ...)").
    const bool webgl = version != nullptr && std::strstr(version, "(WebGL ") != nullptr;
    gl.swizzleChannels = gl.es && gl.major >= 3 && !webgl;
    // GLU asks for proxies only from GL 1.1 on, reading the version string as a number; an
    // OpenGL ES string reads as 0.
    gl.proxies = !gl.es && versionAtLeast(gl, 1, 1);
    if (gl.proxies) {
        find(gl.f.getTexLevelParameteriv, "glGetTexLevelParameteriv");
        gl.proxies = gl.f.getTexLevelParameteriv != nullptr;
    }
    gl.maxLevel =
        gl.es ? gl.major >= 3 || has(gl, APPLE_TEXTURE_MAX_LEVEL) : versionAtLeast(gl, 1, 2);
    gl.packedSixteenBit = gl.es && gl.major < 3;
    gl.unpackSubimage = !gl.es || gl.major >= 3 || has(gl, EXT_UNPACK_SUBIMAGE);
    gl.unpackByteOrder = !gl.es;
    gl.f.getIntegerv(GL_MAX_TEXTURE_SIZE, &gl.maxTextureSize);
    // Any size at every level (ES 2.0 takes others only without mipmaps, clamped to the edge).
    gl.nonPowerOfTwo = gl.es ? gl.major >= 3 || has(gl, OES_TEXTURE_NPOT)
                             : versionAtLeast(gl, 2, 0) || has(gl, ARB_TEXTURE_NON_POWER_OF_TWO);
    // GL_SRGB8 and GL_SRGB8_ALPHA8 from RGB and RGBA bytes; ES 2.0's GL_EXT_sRGB names its
    // formats GL_SRGB_EXT and GL_SRGB_ALPHA_EXT, the pixel format as well as the internal one.
    gl.srgb = gl.es ? gl.major >= 3 || has(gl, EXT_SRGB)
                    : versionAtLeast(gl, 2, 1) || has(gl, EXT_TEXTURE_SRGB);
    gl.srgbAsFormat = gl.es && gl.major < 3;
    // ES has no generic compressed formats (its compressed formats are each their own).
    // Uploads ask for them through the internal-format argument of the ordinary calls, never
    // through these: they are only looked for.
    gl.compression = !gl.es && glEntryPointLookup(gl, "glCompressedTexImage2DARB") != nullptr &&
                     glEntryPointLookup(gl, "glGetCompressedTexImageARB") != nullptr;
    // A buffer bound to GL_PIXEL_UNPACK_BUFFER would turn our pointers into offsets in it.
    if (gl.es ? gl.major >= 3 || has(gl, NV_PIXEL_BUFFER_OBJECT) : versionAtLeast(gl, 2, 1)) {
        gl.f.bindBuffer =
            reinterpret_cast<decltype(gl.f.bindBuffer)>(lookupGlEntryPoint(gl, "glBindBuffer"));
    } else if (!gl.es && has(gl, ARB_PIXEL_BUFFER_OBJECT)) {
        gl.f.bindBuffer =
            reinterpret_cast<decltype(gl.f.bindBuffer)>(lookupGlEntryPoint(gl, "glBindBufferARB"));
    }
    return true;
}

} // namespace

GlProc lookupGlEntryPoint(const GlContext& gl, const char* name) {
    for (const KnownEntryPoint& known : knownEntryPoints) {
        if (std::strcmp(known.name, name) != 0) {
            continue;
        }
        const bool core =
            gl.es ? known.esMajor > 0 && gl.major >= known.esMajor
                  : known.coreMajor > 0 && versionAtLeast(gl, known.coreMajor, known.coreMinor);
        if (!core && !has(gl, known.extension)) {
            return nullptr;
        }
        return platformProcAddress(name);
    }
    return nullptr; // not a name we can vouch for
}

GlProcLookup glEntryPointLookup = lookupGlEntryPoint;

const char* hiddenGlExtensions = nullptr;

const GlContext* currentGlContext() {
    const PlatformContext context = platformCurrentContext();
    if (context.handle == nullptr) {
        return nullptr;
    }
    // Per thread (threadState): the context current in this thread when last asked (its
    // handle and window system), and what it has. A context is current in one thread at a time.
    ThreadState* state = threadState();
    if (state == nullptr) {
        return nullptr; // no memory for it: as if no context, so nothing calls the GL
    }
    PlatformContext& learntContext = state->learntContext;
    GlContext& learnt = state->learnt;
    const bool sameHandle = context.handle == learntContext.handle &&
                            context.windowSystem == learntContext.windowSystem;
    if (!sameHandle || !stillTheContextLearnt(learnt)) {
        learntContext = PlatformContext{nullptr, nullptr};
        if (!learnCurrentContext(learnt)) {
            return nullptr;
        }
        learntContext = context;
    }
    return &learnt;
}

} // namespace tga

unsigned char compressionAvailable = 1;

void probeTextureCompression(void) {
    // Without a context nothing can be learnt (and GL must not be called). Once off, off
    // for callers: a program reading the flag sees whether some context lacked compression.
    // Uploads ask their own context's record instead. Threads probe at once, so the flag is
    // written atomically.
    const tga::GlContext* gl = tga::currentGlContext();
    if (gl != nullptr && !gl->compression) {
        __atomic_store_n(&compressionAvailable, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
    }
}
