// The demo's page end to end, served on 127.0.0.1 and opened in headless Chromium, judged
// from screenshots of its canvas as a person would judge it: its title and size, both
// cubes with their images (the left with the left image) and turning, Up and Down, Esc (the
// exit line, and no frame after it), no WebGL complaint; and a build without Veltrano1.tga:
// its line on the page and the checkerboard on the left cube.
// Usage: node page_test.mjs <page with the scene images> <page without Veltrano1.tga> <shots>
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { isWebGlComplaint, launchChromium, recordConsole, serveFolder, sleep } from './browser.mjs';
import {
  changedPixels, decodePng, leftCube, rightCube, showsCheckerboard, showsGremio, showsVeltrano,
} from './picture.mjs';

const [sceneSite, missingSite, shots] = process.argv.slice(2);
if (!shots) {
  console.error('usage: node page_test.mjs <scene page folder> <page folder without Veltrano1.tga> <shots folder>');
  process.exit(2);
}
const TITLE = 'Veltrano - Teste com Texturas.';
// Deadlines, not delays: each wait ends as soon as what it waits for is there.
const START_MS = 30000;
const EVENT_MS = 10000;

let passed = 0;
let failed = 0;

function check(name, failure) {
  if (failure) {
    failed += 1;
    console.log(`FAILED ${name}: ${failure}`);
  } else {
    passed += 1;
    console.log(`ok     ${name}`);
  }
}

async function shootPng(page) {
  const canvas = await page.$('#canvas');
  return canvas.screenshot({ type: 'png' });
}

const shoot = async (page) => decodePng(await shootPng(page));

// The first shot for which judge() says nothing (null), or the last one's verdict; the shot
// judged last is kept in the shots folder as saveAs, when given.
async function waitForShot(page, judge, ms, saveAs) {
  const deadline = Date.now() + ms;
  let verdict = 'no shot';
  let shot = null;
  let png = null;
  while (Date.now() < deadline) {
    png = await shootPng(page);
    shot = decodePng(png);
    verdict = judge(shot);
    if (!verdict) {
      break;
    }
    await sleep(50);
  }
  if (png && saveAs) {
    writeFileSync(join(shots, saveAs), Buffer.from(png));
  }
  return { shot, verdict };
}

async function waitFor(page, predicate, ms, ...args) {
  try {
    await page.waitForFunction(predicate, { timeout: ms, polling: 50 }, ...args);
    return true;
  } catch {
    return false;
  }
}

const consoleArea = (page) => page.$eval('#console', (area) => area.textContent);
const canvasSize = (page) => page.$eval('#canvas', (c) => `${c.width}x${c.height}`);

function complaints(lines) {
  const bad = lines.filter((line) => line.type === 'pageerror' || isWebGlComplaint(line.text));
  return bad.length === 0 ? null : bad.slice(0, 3).map((line) => line.text).join(' | ');
}

async function openPage(browser, site) {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 800 });
  const lines = recordConsole(page);
  await page.goto(site.url);
  return { page, lines };
}

async function scenePage(browser, site) {
  const { page, lines } = await openPage(browser, site);
  check('the document title', (await page.title()) === TITLE ? null : `"${await page.title()}"`);
  check('a 700 x 500 canvas', (await canvasSize(page)) === '700x500' ? null : await canvasSize(page));

  const first = await waitForShot(page, (shot) => {
    return showsVeltrano(leftCube(shot)) || showsGremio(rightCube(shot));
  }, START_MS, 'page.png');
  check('both cubes textured, the left with Veltrano1.tga, the right with gremio2.tga', first.verdict);
  check('no failure line on the page', (await consoleArea(page)).trim() === '' ? null
    : JSON.stringify(await consoleArea(page)));

  if (first.shot) {
    const moved = await waitForShot(page, (shot) => {
      const changed = changedPixels(first.shot, shot);
      return changed.left >= 200 && changed.right >= 200 ? null
        : `changed pixels: ${changed.left} left, ${changed.right} right`;
    }, EVENT_MS);
    check('both cubes turn', moved.verdict);
  }

  await page.keyboard.press('ArrowUp');
  check('Up: full screen', await waitFor(page, () => document.fullscreenElement !== null, EVENT_MS)
    ? null : 'the page never went full screen');
  await page.keyboard.press('ArrowDown');
  const back = await waitFor(page, () => {
    const canvas = document.getElementById('canvas');
    return document.fullscreenElement === null && canvas.width === 700 && canvas.height === 500;
  }, EVENT_MS);
  check('Down: back to 700 x 500', back ? null
    : `full screen: ${await page.evaluate(() => document.fullscreenElement !== null)}, canvas ${await canvasSize(page)}`);

  await page.keyboard.press('Escape');
  const ended = await waitFor(page,
    () => document.getElementById('console').textContent.includes('texture_demo exit status: 0'),
    EVENT_MS);
  check('Esc: "texture_demo exit status: 0" on the page', ended ? null
    : JSON.stringify(await consoleArea(page)));
  if (ended) {
    const before = await shoot(page);
    await sleep(500);
    const changed = changedPixels(before, await shoot(page));
    check('Esc: no frame after it', changed.left + changed.right === 0 ? null
      : `changed pixels: ${changed.left} left, ${changed.right} right`);
  }
  check('no WebGL complaint or page error in the console', complaints(lines));
  await page.close();
}

async function missingImagePage(browser, site) {
  const { page, lines } = await openPage(browser, site);
  const line = 'File not found - Veltrano1.tga';
  const shown = await waitFor(page,
    (text) => document.getElementById('console').textContent.includes(text), START_MS, line);
  check(`"${line}" on the page`, shown ? null : JSON.stringify(await consoleArea(page)));
  check(`"${line}" in the browser's console`,
    lines.some((l) => l.text === line) ? null : 'not there');
  const seen = await waitForShot(page, (shot) => {
    return showsCheckerboard(leftCube(shot)) || showsGremio(rightCube(shot));
  }, START_MS, 'page_missing.png');
  check('the left cube shows the checkerboard, the right gremio2.tga', seen.verdict);
  check('no WebGL complaint or page error in the console (missing image)', complaints(lines));
  await page.close();
}

const browser = await launchChromium();
try {
  for (const [site, test] of [[sceneSite, scenePage], [missingSite, missingImagePage]]) {
    const server = await serveFolder(site);
    try {
      await test(browser, server);
    } finally {
      server.close();
    }
  }
} finally {
  await browser.close();
}
console.log(`page: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
