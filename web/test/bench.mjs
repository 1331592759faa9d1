// The browser build's figures: bytes on the wire for a first visit from a
// plain, a gzipping and a brotli host; the time to the first menu frame over
// emulated 4G and slow 4G from a compressing host, and on a second visit from
// the service worker; and frame times of a running match on a phone's screen.
//   node web/test/bench.mjs build-web/page [FRAMES] [PIXEL_RATIO]
import { launch, phone, serve } from "./chromium.mjs";

const [folder, frames = "600", ratio] = process.argv.slice(2);
if (ratio) phone.viewport.deviceScaleFactor = Number(ratio);
if (!folder) {
  console.error("usage: node bench.mjs PAGE_FOLDER [FRAMES] [PIXEL_RATIO]");
  process.exit(2);
}
const browser = await launch();
const networks = {
  "4G (10 Mbit/s, 40 ms)": { latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 5e6 / 8 },
  "slow 4G (1.6 Mbit/s, 150 ms)": { latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 },
};

// One first visit in a fresh browser context; the page's own downloads, then
// what the service worker fetched to keep the page (revalidated: little).
// With `network`, the same context is opened again from the service worker.
async function visit(site, network) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.emulate(phone);
  const session = await page.createCDPSession();
  if (network) await session.send("Network.emulateNetworkConditions", { offline: false, ...network });
  const before = site.counted.bytes;
  await page.goto(site.origin + "?seed=1");
  await page.waitForFunction(() => window.ringout.firstFrameMs, { timeout: 120000, polling: 100 });
  const first = await page.evaluate(() => window.ringout.firstFrameMs);
  const pageBytes = site.counted.bytes - before;
  await page.waitForFunction(() => navigator.serviceWorker.controller, { timeout: 120000 });
  const keptBytes = site.counted.bytes - before - pageBytes;
  let second = null;
  if (network) {
    await page.reload();
    await page.waitForFunction(() => window.ringout.firstFrameMs, { timeout: 120000, polling: 100 });
    second = await page.evaluate(() => window.ringout.firstFrameMs);
  }
  await context.close();
  return { first, second, pageBytes, keptBytes };
}

const mb = (bytes) => (bytes / 1e6).toFixed(2) + " MB";
for (const encoding of ["plain", "gzip", "br"]) {
  const site = await serve(folder, { encoding: encoding === "plain" ? "plain" : encoding });
  const { pageBytes, keptBytes } = await visit(site);
  console.log(`first visit, ${encoding} host: ${mb(pageBytes)} on the wire ` +
              `(then ${(keptBytes / 1e3).toFixed(1)} kB as the service worker keeps the page)`);
  await site.close();
}

const site = await serve(folder, { encoding: "auto" });
const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
for (const [name, network] of Object.entries(networks)) {
  const firsts = [], seconds = [];
  for (let i = 0; i < 3; ++i) {
    const { first, second } = await visit(site, network);
    firsts.push(first);
    seconds.push(second);
  }
  console.log(`${name}, compressing host: first menu frame ${(median(firsts) / 1000).toFixed(2)} s ` +
              `(${firsts.map((ms) => (ms / 1000).toFixed(2)).join(", ")}); second visit, from the service ` +
              `worker, ${(median(seconds) / 1000).toFixed(2)} s`);
}

const page = await browser.newPage();
await page.emulate(phone);
// The time between displayed frames, as the player sees it.
await page.evaluateOnNewDocument(() => {
  window.frameTimes = [];
  const tick = (now) => {
    if (window.ringout && window.ringout.ended !== null) return;
    window.frameTimes.push(now);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
});
const printed = [];
page.on("console", (m) => printed.push(m.text()));
await page.goto(site.origin + `?seed=1&autoplay=1&bench=${frames}`);
await page.waitForFunction(() => window.ringout.ended !== null, { timeout: 600000, polling: 500 });
const size = await page.$eval("#canvas", (c) => `${c.width}x${c.height}`);
console.log(`running match, canvas ${size} pixels:`);
for (const line of printed) if (/^(frames|frame time)/.test(line)) console.log("  game's work, " + line);
const times = await page.evaluate((n) => window.frameTimes.slice(-n - 1), Number(frames));
const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
const at = (q) => gaps[Math.round(q * (gaps.length - 1))].toFixed(2);
console.log(`  between displayed frames: p50 ${at(0.5)} ms, p99 ${at(0.99)} ms ` +
            `(${(1000 / (times[times.length - 1] - times[0]) * gaps.length).toFixed(1)} frames a second)`);
await browser.close();
await site.close();
