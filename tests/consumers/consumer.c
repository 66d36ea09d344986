/* A C99 program built against the installed tga_loader, through pkg-config or a C-only
 * CMake project. It makes its own GL context (GLX, offscreen pbuffer), writes a 3 x 2 TGA,
 * loads it into a texture with the caller's unpack alignment left at GL's default of 4,
 * and reads the texels back; then a missing file, first to a failure handler of its own,
 * then with the default line. Prints only what the loader prints; exits 1 on any
 * difference.
 * Usage: consumer_c <TGA file to write> <path of a file that does not exist> */
#include <tga_loader.h>

#include <GL/glx.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "consumer_c: FAILED: %s\n", what);
        ++failures;
    }
}

/* What the failure handler was handed. */
static char handledMessage[64];
static char handledName[1024];
static void* handledUser = NULL;
static int handledCount = 0;

static void handleFailure(const char* message, const char* name, void* user) {
    strncpy(handledMessage, message, sizeof handledMessage - 1);
    strncpy(handledName, name, sizeof handledName - 1);
    handledUser = user;
    ++handledCount;
}

static int makeCurrentContext(void) {
    static const int attributes[] = {
        GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8, None};
    static const int size[] = {GLX_PBUFFER_WIDTH, 8, GLX_PBUFFER_HEIGHT, 8, None};
    Display* display = XOpenDisplay(NULL);
    GLXFBConfig* configs;
    GLXPbuffer pbuffer;
    GLXContext context;
    int count = 0;
    if (display == NULL) {
        fprintf(stderr, "consumer_c: cannot open the display (is DISPLAY set?)\n");
        return 0;
    }
    configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (configs == NULL || count == 0) {
        fprintf(stderr, "consumer_c: no pbuffer-capable GLX config\n");
        return 0;
    }
    pbuffer = glXCreatePbuffer(display, configs[0], size);
    context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, NULL, True);
    XFree(configs);
    return context != NULL && glXMakeContextCurrent(display, pbuffer, pbuffer, context);
}

/* 3 x 2, 24 bits, uncompressed, bottom row first: 9-byte rows, which GL would misread at
 * the default unpack alignment of 4 if the loader did not set its own. */
static const unsigned char fileHeader[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
static const unsigned char fileBgr[18] = {10, 20, 30, 40, 50, 60, 70, 80, 90,
                                          11, 21, 31, 41, 51, 61, 71, 81, 91};

static int writeFile(const char* path) {
    FILE* file = fopen(path, "wb");
    int written;
    if (file == NULL) {
        return 0;
    }
    written = fwrite(fileHeader, 1, sizeof fileHeader, file) == sizeof fileHeader &&
              fwrite(fileBgr, 1, sizeof fileBgr, file) == sizeof fileBgr;
    return fclose(file) == 0 && written;
}

int main(int argc, char** argv) {
    unsigned char texels[18];
    unsigned char expected[18];
    GLint value = 0;
    GLuint texture;
    TgaImage image;
    int i;

    if (argc != 3) {
        fprintf(stderr, "usage: %s <TGA file to write> <missing file>\n", argv[0]);
        return 2;
    }
    if (!makeCurrentContext()) {
        fprintf(stderr, "consumer_c: no GL context\n");
        return 1;
    }
    if (!writeFile(argv[1])) {
        fprintf(stderr, "consumer_c: cannot write %s\n", argv[1]);
        return 1;
    }
    check(tgaFailureReason() == NULL, "no failure before any load");

    texture = loadNewTexture(argv[1], TGA_NO_MIPMAPS);
    check(texture != 0, "loadNewTexture returns a texture name");
    check(tgaFailureReason() == NULL, "no failure after a good load");
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    check(value == 3, "level 0 is 3 wide");
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
    check(value == 2, "level 0 is 2 high");
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &value);
    check(value == 0, "no level 1 with TGA_NO_MIPMAPS");
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    check(value == 4, "the caller's unpack alignment is left at 4");

    memset(texels, 0, sizeof texels);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    for (i = 0; i < 18; i += 3) { /* the file's blue-green-red as red-green-blue */
        expected[i] = fileBgr[i + 2];
        expected[i + 1] = fileBgr[i + 1];
        expected[i + 2] = fileBgr[i];
    }
    check(memcmp(texels, expected, sizeof texels) == 0, "texels read back as the file holds");
    check(glGetError() == GL_NO_ERROR, "no GL error");

    /* To the program's handler, with its pointer; nothing on stdout (run.sh checks). */
    tgaSetFailureHandler(handleFailure, &failures);
    memset(&image, 0, sizeof image);
    check(loadTga(argv[2], &image, 0) == 0, "loadTga of a missing file returns 0");
    check(handledCount == 1, "the handler is called once");
    check(strcmp(handledMessage, "File not found") == 0, "the handler gets the message");
    check(strcmp(handledName, argv[2]) == 0, "the handler gets the file name");
    check(handledUser == &failures, "the handler gets its pointer");
    tgaSetFailureHandler(NULL, NULL);

    memset(&image, 0, sizeof image);
    check(loadTga(argv[2], &image, 0) == 0, "loadTga of a missing file returns 0");
    check(handledCount == 1, "a null handler is not called");
    check(image.pixels == NULL, "a failed load leaves no pixels");
    check(tgaFailureReason() != NULL && strcmp(tgaFailureReason(), "File not found") == 0,
          "tgaFailureReason says File not found");
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    check(value == 128, "the bound texture holds the 128 x 128 fallback");

    glDeleteTextures(1, &texture);
    return failures == 0 ? 0 : 1;
}
