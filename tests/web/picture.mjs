// What a screenshot of the demo's canvas shows, told as the desktop tests tell it
// (tests/support/demo_picture.cpp): which picture each cube carries, by the hue families of
// the two scene images and of the checkerboard, and how far a later shot has moved on.
import { PNG } from 'pngjs';

export function decodePng(bytes) {
  const png = PNG.sync.read(Buffer.from(bytes));
  return { width: png.width, height: png.height, rgba: png.data };
}

function pixelAt(shot, x, y) {
  const i = (y * shot.width + x) * 4;
  return { r: shot.rgba[i], g: shot.rgba[i + 1], b: shot.rgba[i + 2] };
}

const isBackground = (p) => p.r <= 12 && p.g <= 12 && p.b <= 12;
const spread = (p) => Math.max(p.r, p.g, p.b) - Math.min(p.r, p.g, p.b);
// Veltrano1.tga's bands: orange to yellow, and their blend with its red.
const isWarmBand = (p) => p.r >= 150 && p.g >= 60 && p.b <= 90 && p.r - p.b >= 110;
// gremio2.tga's stripes and inner disc.
const isStripeBlue = (p) => p.b >= 120 && p.b >= p.r + 70 && p.b >= p.g + 40;
// Pure white: gremio2.tga's stripes and disc, the checkerboard's light squares.
const isWhite = (p) => p.r >= 200 && p.g >= 200 && p.b >= 200 && spread(p) <= 30;

// The cube drawn in columns fromX to toX: its pixels, by family.
function viewCube(shot, fromX, toX) {
  const view = { pixels: 0, warm: 0, blue: 0, white: 0, coloured: 0, darkInside: 0 };
  for (let y = 0; y < shot.height; ++y) {
    let first = toX;
    let last = -1;
    for (let x = fromX; x < toX; ++x) {
      const p = pixelAt(shot, x, y);
      if (spread(p) > 16) {
        ++view.coloured;
      }
      if (isBackground(p)) {
        continue;
      }
      first = Math.min(first, x);
      last = x;
      ++view.pixels;
      view.warm += isWarmBand(p);
      view.blue += isStripeBlue(p);
      view.white += isWhite(p);
    }
    // A turning cube's outline is convex: dark pixels within a row's span are on it.
    for (let x = first + 1; x < last; ++x) {
      view.darkInside += isBackground(pixelAt(shot, x, y));
    }
  }
  return view;
}

export const leftCube = (shot) => viewCube(shot, 0, shot.width >> 1);
export const rightCube = (shot) => viewCube(shot, shot.width >> 1, shot.width);

const counts = (v) =>
  `${v.pixels} pixels: ${v.warm} warm, ${v.blue} blue, ${v.white} white, ` +
  `${v.darkInside} black inside, ${v.coloured} coloured`;

// Each: null when the cube shows it, else what it shows.
export function showsVeltrano(v) {
  const ok = v.pixels > 2000 && v.warm * 4 >= v.pixels && v.blue * 100 <= v.pixels &&
    v.white * 100 <= v.pixels;
  return ok ? null : `not the warm bands of Veltrano1.tga (${counts(v)})`;
}

export function showsGremio(v) {
  const ok = v.pixels > 2000 && v.blue * 10 >= v.pixels && v.white * 10 >= v.pixels &&
    v.warm * 100 <= v.pixels;
  return ok ? null : `not the blue and white stripes of gremio2.tga (${counts(v)})`;
}

export function showsCheckerboard(v) {
  const ok = v.pixels > 2000 && v.coloured === 0 && v.white * 10 >= v.pixels &&
    v.darkInside * 10 >= v.pixels;
  return ok ? null : `not the grey checkerboard (${counts(v)})`;
}

// Pixels that moved between two shots, in each half.
export function changedPixels(first, later) {
  const changed = { left: 0, right: 0 };
  for (let y = 0; y < Math.min(first.height, later.height); ++y) {
    for (let x = 0; x < Math.min(first.width, later.width); ++x) {
      const a = pixelAt(first, x, y);
      const b = pixelAt(later, x, y);
      if (Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b) > 60) {
        ++changed[x < first.width >> 1 ? 'left' : 'right'];
      }
    }
  }
  return changed;
}
