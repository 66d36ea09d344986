// The scene's two textures, filled from TGA files in the current directory.
#ifndef APP_SCENE_TEXTURES_H
#define APP_SCENE_TEXTURES_H

// Enables texturing and loads "Veltrano1.tga" into texture 1001 (left cube) and
// "gremio2.tga" into texture 1002 (right cube); in a browser, into two names from
// glGenTextures. A file that fails is reported on
// stdout and its cube shows the loader's checkerboard.
void loadSceneTextures();

#endif
