// Runs the loader's browser suites (tga_web_suites, built with Emscripten) in headless
// Chromium, once in a WebGL 1 context and once in a WebGL 2 context. A case fails when the
// program says so (texels, glGetError) or when Chromium's console carried a complaint of
// WebGL's while it ran. Usage: node run_suites.mjs <folder with suites.html>
import { isWebGlComplaint, launchChromium, recordConsole, serveFolder, sleep } from './browser.mjs';

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node run_suites.mjs <folder with suites.html and tga_web_suites.js>');
  process.exit(2);
}
const RUN_SECONDS = 120;

// The console's lines, in order, read into the cases they fall in.
function judge(lines, version) {
  const results = [];
  let current = null;
  let summary = null;
  for (const { type, text } of lines) {
    if (text.startsWith('begin ')) {
      current = { name: text.slice(6), failures: [] };
      results.push(current);
    } else if (current && text === `ok ${current.name}`) {
      current.done = true;
    } else if (current && text.startsWith(`FAILED ${current.name}: `)) {
      current.done = true;
      current.failures.push(text.slice(`FAILED ${current.name}: `.length));
    } else if (text.startsWith('suites: ')) {
      summary = text;
    } else if (text.startsWith('context: ')) {
      console.log(`WebGL ${version}: ${text}`);
    } else if (type === 'pageerror' || isWebGlComplaint(text)) {
      // A complaint between cases belongs to the one before it, which made the calls.
      (current || { failures: [] }).failures.push(`console: ${text}`);
      if (!current) {
        results.push({ name: '(before the first case)', failures: [`console: ${text}`], done: true });
      }
    }
  }
  for (const result of results) {
    if (!result.done) {
      result.failures.push('did not finish');
    }
  }
  if (!summary) {
    results.push({ name: '(the program)', failures: ['never finished'] });
  }
  return results;
}

const server = await serveFolder(folder);
const browser = await launchChromium();
let passed = 0;
let failed = 0;
try {
  for (const version of [1, 2]) {
    const page = await browser.newPage();
    const lines = recordConsole(page);
    await page.goto(`${server.url}suites.html?webgl=${version}`);
    const deadline = Date.now() + RUN_SECONDS * 1000;
    while (!lines.some((line) => line.text.startsWith('suites: ')) && Date.now() < deadline) {
      await sleep(100);
    }
    // Let the console's last messages arrive.
    await sleep(200);
    for (const result of judge(lines, version)) {
      if (result.failures.length === 0) {
        passed += 1;
        console.log(`ok     WebGL ${version}: ${result.name}`);
      } else {
        failed += 1;
        console.log(`FAILED WebGL ${version}: ${result.name}`);
        // The first few say what went wrong; the rest would only repeat it.
        for (const why of result.failures.slice(0, 4)) {
          console.log(`         ${why}`);
        }
        if (result.failures.length > 4) {
          console.log(`         ... and ${result.failures.length - 4} more`);
        }
      }
    }
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`browser suites: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
