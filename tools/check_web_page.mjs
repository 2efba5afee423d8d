// Opens an exported web page in headless Chromium over the DevTools protocol
// (a pipe, no network port), waits until the page has drawn its first frame
// (or failed), and prints one JSON report on standard output:
//   state          the page's <html data-state> ("drawn", "failed", ...)
//   firstFrameMs   time from navigation to the first frame with the map
//   domContentLoadedMs, loadMs, marks   the page's own parse and load times
//                  and the viewer's performance marks
//   title, caption the document title and the caption's text as shown
//   scripts        the number of <script> elements in the page
//   status         the page's status line
//   console        console messages and uncaught exceptions, with their levels
//   log            browser log entries (policy violations, network errors)
//   requests       every URL the page asked for, and failed, those that failed
//   dialogs        JavaScript dialogs opened (alert and the like)
//   screenshot     where the PNG screenshot was written
//   flew, orbited  whether holding W, and a drag across the view, changed
//                  the picture
//   clicks         after "Next spawn" and "Frame": the status lines
//   path_*         with a "Play path" button: the status line once pressed,
//                  whether the flight ended, moved the view, and the
//                  button's text after
//
//   node tools/check_web_page.mjs <chromium> <page.html> <screenshot.png> [width height]
//
// Chromium runs with SwiftShader (WebGL 2 on the CPU) in a private profile
// folder it is given; the page is opened as a file: URL.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [chromium, pagePath, shotPath, w = '1280', h = '720'] = process.argv.slice(2);
if (!chromium || !pagePath || !shotPath) {
    console.error('usage: node check_web_page.mjs <chromium> <page.html> <screenshot.png> [width height]');
    process.exit(2);
}
const profile = mkdtempSync(join(tmpdir(), 'kestrome-chromium-'));
const browser = spawn(chromium, [
    '--headless', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
    '--no-first-run', '--no-default-browser-check', '--disable-gpu-sandbox', '--disable-extensions',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, `--window-size=${w},${h}`, '--remote-debugging-pipe', 'about:blank',
], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let browserErr = '';
browser.stderr.on('data', (d) => { browserErr += d; });

const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];
let nextId = 1;
const pending = new Map();
const listeners = [];
let buffered = Buffer.alloc(0);
fromBrowser.on('data', (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    let end;
    while ((end = buffered.indexOf(0)) >= 0) {
        const msg = JSON.parse(buffered.subarray(0, end).toString('utf8'));
        buffered = buffered.subarray(end + 1);
        if (msg.id && pending.has(msg.id)) {
            const { ok, fail } = pending.get(msg.id);
            pending.delete(msg.id);
            if (msg.error) fail(new Error(JSON.stringify(msg.error))); else ok(msg.result);
        } else if (msg.method) {
            for (const l of listeners) l(msg);
        }
    }
});
function send(method, params = {}, sessionId) {
    const id = nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    toBrowser.write(JSON.stringify(msg) + '\0');
    return new Promise((ok, fail) => pending.set(id, { ok, fail }));
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const report = { console: [], log: [], requests: [], failed: [], dialogs: [] };
let exitCode = 0;
const timer = setTimeout(() => {
    report.error = 'timed out';
    finish(3);
}, 150000);

// Asks the browser to close (its helper processes end with it), and kills
// it when it has not within five seconds.
function finish(code) {
    clearTimeout(timer);
    exitCode = code;
    const kill = setTimeout(() => {
        try { browser.kill('SIGKILL'); } catch (e) { /* already gone */ }
    }, 5000);
    kill.unref();
    send('Browser.close').catch(() => {});
}
browser.on('exit', async () => {
    // Helper processes may still be writing into the profile for a moment.
    for (let attempt = 0; attempt < 20; ++attempt) {
        try {
            rmSync(profile, { recursive: true, force: true });
            break;
        } catch (e) {
            await sleep(250);
        }
    }
    if (report.error) report.browser_stderr = browserErr.slice(-4000);
    process.stdout.write(JSON.stringify(report) + '\n');
    process.exit(exitCode);
});

try {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    listeners.push((msg) => {
        if (msg.sessionId !== sessionId) return;
        const p = msg.params;
        if (msg.method === 'Runtime.consoleAPICalled') {
            report.console.push({ level: p.type, text: p.args.map((a) => a.value ?? a.description ?? '').join(' ') });
        } else if (msg.method === 'Runtime.exceptionThrown') {
            const d = p.exceptionDetails;
            report.console.push({ level: 'exception', text: (d.exception && d.exception.description) || d.text });
        } else if (msg.method === 'Log.entryAdded') {
            report.log.push({ level: p.entry.level, source: p.entry.source, text: p.entry.text, url: p.entry.url || '' });
        } else if (msg.method === 'Network.requestWillBeSent') {
            report.requests.push(p.request.url.slice(0, 200));
        } else if (msg.method === 'Network.loadingFailed') {
            report.failed.push({ error: p.errorText, blocked: p.blockedReason || '' });
        } else if (msg.method === 'Page.javascriptDialogOpening') {
            report.dialogs.push(p.message);
            send('Page.handleJavaScriptDialog', { accept: true }, sessionId).catch(() => {});
        }
    });
    for (const m of ['Runtime.enable', 'Log.enable', 'Network.enable', 'Page.enable'])
        await send(m, {}, sessionId);
    await send('Emulation.setDeviceMetricsOverride',
               { width: Number(w), height: Number(h), deviceScaleFactor: 1, mobile: false }, sessionId);
    const evaluate = async (expression) =>
        (await send('Runtime.evaluate', { expression, returnByValue: true }, sessionId)).result.value;

    await send('Page.navigate', { url: pathToFileURL(resolve(pagePath)).href }, sessionId);
    let state = '';
    // Up to a minute: a software-drawn first frame on a busy machine is slow.
    for (const deadline = Date.now() + 60000; Date.now() < deadline;) {
        state = await evaluate('document.readyState === "complete" ? document.documentElement.dataset.state : ""');
        if (state === 'drawn' || state === 'failed') break;
        await sleep(50);
    }
    report.state = state;
    // A few more frames, so the screenshot shows a settled picture.
    await sleep(300);
    Object.assign(report, await evaluate(`({
        firstFrameMs: window.kestromeFirstFrameMs ?? null,
        domContentLoadedMs: performance.getEntriesByType('navigation')[0]?.domContentLoadedEventEnd ?? null,
        loadMs: performance.getEntriesByType('navigation')[0]?.loadEventEnd ?? null,
        marks: Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])),
        title: document.title,
        caption: document.getElementById('caption') ? document.getElementById('caption').innerText : null,
        scripts: document.scripts.length,
        status: document.getElementById('status') ? document.getElementById('status').textContent : null,
        csp: (document.querySelector('meta[http-equiv="Content-Security-Policy"]') || {}).content || null,
    })`));
    const shot = await send('Page.captureScreenshot', { format: 'png' }, sessionId);
    writeFileSync(shotPath, Buffer.from(shot.data, 'base64'));
    report.screenshot = shotPath;
    // Flying and orbiting change the picture: W held for a moment, then
    // (after "Frame") a drag across the view.
    const capture = async () => (await send('Page.captureScreenshot', { format: 'png' }, sessionId)).data;
    const key = (type, code, key, vk) =>
        send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: vk }, sessionId);
    // Held for at least 300 ms and three frames (a software-drawn frame
    // can take long on a busy machine).
    const frames = () => evaluate('window.kestromeFrames || 0');
    const before = await frames();
    await key('keyDown', 'KeyW', 'w', 87);
    await sleep(300);
    for (let i = 0; i < 200 && (await frames()) < before + 3; ++i) await sleep(50);
    await key('keyUp', 'KeyW', 'w', 87);
    await sleep(100);
    report.flew = (await capture()) !== shot.data;
    await evaluate(`document.getElementById('frame').click()`);
    const clicked = await frames();
    for (let i = 0; i < 200 && (await frames()) < clicked + 2; ++i) await sleep(50);
    const framed = await capture();
    const mouse = (type, x, y, buttons) => send('Input.dispatchMouseEvent',
        { type, x, y, button: 'left', buttons, clickCount: type === 'mouseMoved' ? 0 : 1 }, sessionId);
    const cx = Number(w) / 2, cy = Number(h) / 2;
    await mouse('mousePressed', cx, cy, 1);
    for (let i = 1; i <= 8; ++i) await mouse('mouseMoved', cx + i * 20, cy, 1);
    await mouse('mouseReleased', cx + 160, cy, 0);
    const dragged = await frames();
    for (let i = 0; i < 200 && (await frames()) < dragged + 2; ++i) await sleep(50);
    report.orbited = (await capture()) !== framed;
    // The buttons: each press moves the camera and leaves a status line.
    report.clicks = [];
    for (const id of ['next-spawn', 'next-spawn', 'frame']) {
        await evaluate(`document.getElementById('${id}').click()`);
        await sleep(50);
        report.clicks.push(await evaluate(`document.getElementById('status').textContent`));
    }
    // "Play path", when the page has one: the status line while it plays,
    // whether the flight ends by itself, and the button's text after.
    if (await evaluate(`!!document.getElementById('play-path')`)) {
        const status = () => evaluate(`document.getElementById('status').textContent`);
        const start = await capture();
        await evaluate(`document.getElementById('play-path').click()`);
        report.path_started = await status();
        let ended = false;
        for (let i = 0; i < 400 && !ended; ++i) {
            await sleep(50);
            ended = (await status()) === '';
        }
        report.path_ended = ended;
        report.path_moved = (await capture()) !== start;
        report.path_button = await evaluate(`document.getElementById('play-path').textContent`);
    }
    finish(0);
} catch (e) {
    report.error = String(e && e.stack ? e.stack : e);
    finish(4);
}
