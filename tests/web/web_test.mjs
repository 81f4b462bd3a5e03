// The browser caller: headless Chromium opens the web example's page in
// front of the socket-activated door and plays whole games, once with a
// desktop keyboard and once on a phone's screen with the page's own keys.
//   node web_test.mjs SOURCE_DIR BUILD_DIR
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [source, build] = process.argv.slice(2);
const { chromium } = await import(path.join(build, "web-npm/node_modules/playwright-core/index.mjs"));
const failures = [];
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures.push(what);
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}
async function waitForPort(port) {
  for (let i = 0; i < 100; i++) {
    const up = await new Promise((resolve) => {
      const c = net.connect(port, "127.0.0.1", () => { c.end(); resolve(true); });
      c.on("error", () => resolve(false));
    });
    if (up) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("nothing listens on port " + port);
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), "vorlane-web-"));
const faketime = ["/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1"]
  .find((f) => fs.existsSync(f));
const doorPort = await freePort(), webPort = await freePort();
// From 10:00:25 on this slow clock every roll is 5 and 4.
const env = ["VORLANE_HOME=" + home, "VORLANE=" + path.join(build, "vorlane"),
  "VORLANE_SAMPLE=" + path.join(source, "sample/door"), "TAV_MONITOR_DIR=" + path.join(home, "monitor"),
  "LD_PRELOAD=" + faketime, "FAKETIME=@2026-12-22 10:00:25 x0.0001"];
let doorLog = "";
const door = spawn("systemd-socket-activate",
  ["-l", "127.0.0.1:" + doorPort, "--accept", ...env.flatMap((e) => ["-E", e]),
    path.join(source, "examples/web/vorlane-web-door")], { stdio: ["ignore", "ignore", "pipe"] });
door.stderr.on("data", (d) => { doorLog += d; });
const gateway = spawn("/usr/bin/python3", [path.join(source, "examples/web/vorlane-web"),
  "--listen", "127.0.0.1:" + webPort, "--door", "127.0.0.1:" + doorPort, "--web", path.join(build, "web")],
  { stdio: ["ignore", "ignore", "inherit"] });

const browser = await (async () => {
  await waitForPort(doorPort);
  await waitForPort(webPort);
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
})();

async function screenText(page) {
  return page.evaluate(() => {
    const b = window.vorlaneTerminal.buffer.active, rows = [];
    for (let i = 0; i < 25; i++) rows.push(b.getLine(b.viewportY + i).translateToString(true));
    return rows.join("\n");
  });
}
async function waitFor(page, text) {
  for (let i = 0; i < 200; i++) {
    if ((await screenText(page)).includes(text)) return;
    await page.waitForTimeout(50);
  }
  throw new Error("the screen never showed \"" + text + "\":\n" + await screenText(page));
}

// The colours of a screenshot, counted in the page itself.
async function colours(page, png) {
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = "data:image/png;base64," + data;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data, counts = {};
    for (let i = 0; i < px.length; i += 4) {
      const key = "#" + [px[i], px[i + 1], px[i + 2]].map((v) => v.toString(16).padStart(2, "0")).join("");
      counts[key] = (counts[key] || 0) + 1;
    }
    return { counts, total: px.length / 4 };
  }, png.toString("base64"));
}

// The big digits' colours, as the door paints them with bright colours.
async function checkBoard(page, name) {
  const text = await screenText(page);
  check(text.includes("╔") && text.includes("═") && text.includes("║"), name + ": the board's frame is box drawing");
  const png = await page.screenshot({ path: path.join(build, "web-" + name + ".png") });
  const { counts, total } = await colours(page, png);
  check((counts["#000000"] || 0) > total / 2, name + ": the screen is black");
  for (const [colour, what] of [["#ff5555", "light red"], ["#ffff55", "yellow"], ["#55ff55", "light green"],
    ["#55ffff", "light cyan"], ["#ff55ff", "light magenta"]])
    check((counts[colour] || 0) > total / 10000, name + ": digits in " + what);
}

async function play(page, name, press) {
  await page.goto("http://127.0.0.1:" + webPort + "/");
  await waitFor(page, "Press (Enter) to continue:");
  await press("Enter");
  await waitFor(page, "Do you need help?");
  await press("Enter");
  await waitFor(page, "Enter the number to Strike out");
  await checkBoard(page, name);
  for (const n of ["9", "1", "8", "2", "7", "3", "6", "4", "5"]) {
    await press(n);
    await press("Enter");
  }
  await waitFor(page, "Press any key to continue");
  await press("Y");
  await waitFor(page, "Do you want to play again?");
  await press("N");
  await press("Enter");
  await waitFor(page, "Well at least you won 1");
  await waitFor(page, "Press (Enter) to continue:");
  await press("Enter");
  await page.waitForSelector("body[data-ended=yes]", { timeout: 10000 });
  check(true, name + ": a whole game, and the door hung up");
}

try {
  const desk = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  // Delete and Left come as a terminal sends them and erase; the digit
  // before them is not played.
  await play(desk, "desktop", async (k) => {
    if (k === "9") {
      await desk.keyboard.type("5");
      await desk.keyboard.press("Delete");
      await desk.keyboard.type("3");
      await desk.keyboard.press("ArrowLeft");
    }
    await desk.keyboard.press(k);
  });
  const box = await desk.locator("#screen").boundingBox();
  check(box.width <= 1280 && box.width > 1000, "desktop: 80 columns scaled to the window (" + Math.round(box.width) + " px)");

  const phone = await browser.newContext({ viewport: { width: 360, height: 640 }, isMobile: true, hasTouch: true });
  const p = await phone.newPage();
  await play(p, "phone", async (k) => {
    await p.locator("#keys button", { hasText: new RegExp("^" + k + "$") }).tap();
  });
  const pbox = await p.locator("#screen").boundingBox();
  check(pbox.x >= -1 && pbox.x + pbox.width <= 361, "phone: the whole screen fits 360 px");
  check(await p.locator("#keys").isVisible(), "phone: the page's keys are shown");
  check(/a web caller from 127\.0\.0\.1/.test(doorLog), "the door's log names the browser's address");
} catch (e) {
  failures.push(String(e && e.stack || e));
  console.log("FAIL " + e);
} finally {
  await browser.close();
  gateway.kill();
  door.kill();
  await new Promise((r) => setTimeout(r, 200));
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 5 });
}
if (failures.length) {
  console.log(failures.length + " failed");
  process.exit(1);
}
