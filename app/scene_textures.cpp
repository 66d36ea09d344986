// The scene's two images, loaded once at start-up.
#include "app/scene_textures.h"
#include "app/scene.h"
#include "tga_loader.h"

void loadSceneTextures() {
    glEnable(GL_TEXTURE_2D);
    // RGB rows of a width that is not a multiple of 4 are not 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
#ifdef __EMSCRIPTEN__
    // WebGL knows only the texture names it handed out itself.
    glGenTextures(2, textureNames);
#else
    textureNames[0] = 1001;
    textureNames[1] = 1002;
#endif

    // One record for both loads; TGA_FREE leaves it owning nothing afterwards.
    TgaImage image = {};
    glBindTexture(GL_TEXTURE_2D, textureNames[0]);
    loadTexture("Veltrano1.tga", &image, TGA_4BIT | TGA_FREE);
    glBindTexture(GL_TEXTURE_2D, textureNames[1]);
    loadTexture("gremio2.tga", &image, TGA_4BIT | TGA_FREE);
}
