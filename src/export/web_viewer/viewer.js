// The viewer inside an exported web page: reads the map (a GLB held as
// base64 in the page) and the page's facts (bounds, markers) from two data
// blocks, draws the map with three.js, and lets the visitor orbit, fly with
// WASD, frame the map and visit the spawn points.
//
// Nothing is fetched from anywhere: the GLB is decoded from the page, its
// pictures come back as blob: URLs made by the loader. The caption is
// written into the page as text by the program; nothing here turns page data
// into markup (only textContent is set).
//
// The page shows where it stands on <html data-state>: "loading", then
// "drawn" after the first frame with the map, or "failed" with the reason
// in #status. window.kestromeFirstFrameMs holds the time from the start of
// navigation to that first frame, window.kestromeFrames counts the frames
// drawn; the performance marks "kestrome-start" and
// "kestrome-map-read" tell when the script began and when the map was read.
import {
    BufferGeometry,
    CanvasTexture,
    Color,
    Float32BufferAttribute,
    MeshBasicMaterial,
    PerspectiveCamera,
    Points,
    PointsMaterial,
    SRGBColorSpace,
    Scene,
    Vector3,
    WebGLRenderer,
} from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const root = document.documentElement;
const statusLine = document.getElementById('status');

function setStatus(text) {
    if (statusLine) statusLine.textContent = text;
}

function fail(reason) {
    root.dataset.state = 'failed';
    setStatus('This map could not be shown: ' + reason);
    console.error('kestrome: ' + reason);
}

function readBlock(id) {
    const el = document.getElementById(id);
    return el ? el.textContent : '';
}

// Both decoders skip ASCII white space themselves.
function decodeBase64(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
    return out;
}

// The program draws its map unlit: the texture (times the lightmap where
// there is one). Every material becomes a basic material with the same
// picture, alpha cut-off and sides; a picture on the second UV set (a
// lightmap) is used as three.js's lightMap.
function unlit(source) {
    const m = new MeshBasicMaterial({
        name: source.name,
        map: source.map || null,
        color: source.map ? new Color(1, 1, 1) : source.color.clone(),
        side: source.side,
        alphaTest: source.alphaTest,
        transparent: false,
    });
    for (const slot of ['lightMap', 'aoMap', 'emissiveMap']) {
        const t = source[slot];
        if (t && t.channel === 1) {
            m.lightMap = t;
            // Basic materials divide the lightmap by pi; this makes it a
            // plain multiply, as the program draws it.
            m.lightMapIntensity = Math.PI;
            break;
        }
    }
    return m;
}

function dotTexture() {
    const c = document.createElement('canvas');
    c.width = c.height = 64;
    const g = c.getContext('2d');
    g.fillStyle = '#ffffff';
    g.beginPath();
    g.arc(32, 32, 28, 0, Math.PI * 2);
    g.fill();
    g.lineWidth = 6;
    g.strokeStyle = 'rgba(0,0,0,0.6)';
    g.stroke();
    return new CanvasTexture(c);
}

function markerPoints(markers) {
    const positions = [];
    const colours = [];
    for (const m of markers) {
        positions.push(m.x, m.y, m.z);
        const c = new Color(m.colour);
        colours.push(c.r, c.g, c.b);
    }
    const g = new BufferGeometry();
    g.setAttribute('position', new Float32BufferAttribute(positions, 3));
    g.setAttribute('color', new Float32BufferAttribute(colours, 3));
    const material = new PointsMaterial({
        size: 12,
        sizeAttenuation: false,
        vertexColors: true,
        map: dotTexture(),
        alphaTest: 0.5,
        depthTest: false,
        transparent: false,
    });
    const points = new Points(g, material);
    points.renderOrder = 10;
    return points;
}

function start() {
    performance.mark('kestrome-start');
    root.dataset.state = 'loading';
    let facts;
    try {
        facts = JSON.parse(readBlock('kst-data'));
    } catch (e) {
        fail('the page data is damaged');
        return;
    }
    let glb;
    try {
        glb = decodeBase64(readBlock('kst-glb'));
    } catch (e) {
        fail('the map data is damaged');
        return;
    }

    const legend = document.querySelectorAll('#legend span');
    legend.forEach((span, i) => {
        if (typeof facts.legend[i] === 'string') span.style.setProperty('--dot', facts.legend[i]);
    });

    const canvas = document.getElementById('view');
    let renderer;
    try {
        renderer = new WebGLRenderer({ canvas, antialias: true });
    } catch (e) {
        fail('this browser has no WebGL');
        return;
    }
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    renderer.outputColorSpace = SRGBColorSpace;
    renderer.setClearColor(0x0a0a0c, 1);

    const scene = new Scene();
    const camera = new PerspectiveCamera(70, 1, 0.05, 5000);
    const controls = new OrbitControls(camera, canvas);
    controls.enableDamping = false;
    controls.screenSpacePanning = true;

    const min = new Vector3().fromArray(facts.bounds.min);
    const max = new Vector3().fromArray(facts.bounds.max);
    const size = Math.max(max.distanceTo(min), 1);
    camera.far = size * 4 + 100;
    camera.near = Math.max(size / 20000, 0.02);
    controls.maxDistance = size * 3;

    // Frame: over the map's middle, looking down at it from its near side,
    // as the program frames a map.
    function frame() {
        const centre = min.clone().add(max).multiplyScalar(0.5);
        const h = size * 0.5;
        camera.position.set(centre.x, centre.y + 0.55 * h, centre.z + 0.75 * h);
        controls.target.copy(centre);
        controls.update();
    }

    // Next spawn: at eye height over the spawn point, looking towards the
    // map's middle; orbiting then turns the head there.
    const spawns = facts.markers.filter((m) => m.spawn);
    let spawnCounter = 0;
    function nextSpawn() {
        if (spawns.length === 0) {
            setStatus('This map has no spawn points.');
            return;
        }
        const s = spawns[spawnCounter % spawns.length];
        spawnCounter += 1;
        const eye = new Vector3(s.x, s.y + facts.eye_height, s.z);
        const centre = min.clone().add(max).multiplyScalar(0.5);
        const look = new Vector3(centre.x - eye.x, 0, centre.z - eye.z);
        if (look.lengthSq() < 1e-6) look.set(0, 0, -1);
        look.normalize();
        look.y = -0.05;
        camera.position.copy(eye);
        controls.target.copy(eye).addScaledVector(look, 0.1);
        controls.update();
        setStatus('Spawn ' + ((spawnCounter - 1) % spawns.length + 1) + ' of ' + spawns.length + ': ' + s.name);
    }

    // The buttons give the keyboard back to the view at once, so that Space
    // flies up instead of pressing the button again.
    document.getElementById('frame').addEventListener('click', (e) => {
        e.currentTarget.blur();
        frame();
        setStatus('');
    });
    document.getElementById('next-spawn').addEventListener('click', (e) => {
        e.currentTarget.blur();
        nextSpawn();
    });

    // Play path: the edit's camera path, flown by the program ahead of time
    // (poses of eye and view direction, a fixed step apart); the eye moves
    // between poses in straight steps. Playing again starts over.
    const path = facts.path && Array.isArray(facts.path.poses) ? facts.path : null;
    const pathPoses = path ? Math.floor(path.poses.length / 6) : 0;
    let pathTime = -1;  // < 0: not playing
    const playButton = document.getElementById('play-path');
    function showPathPose(t) {
        const at = Math.min(t / path.step, pathPoses - 1);
        const i = Math.min(Math.floor(at), pathPoses - 2);
        const f = Math.max(0, Math.min(1, at - i));
        const p = path.poses;
        const v = (k) => p[i * 6 + k] + (p[(i + 1) * 6 + k] - p[i * 6 + k]) * f;
        camera.position.set(v(0), v(1), v(2));
        controls.target.set(v(0) + v(3) * 0.1, v(1) + v(4) * 0.1, v(2) + v(5) * 0.1);
        controls.update();
    }
    if (playButton && pathPoses >= 2) {
        playButton.addEventListener('click', (e) => {
            e.currentTarget.blur();
            pathTime = pathTime < 0 ? 0 : -1;
            playButton.textContent = pathTime < 0 ? 'Play path' : 'Stop';
            setStatus(pathTime < 0 ? '' : 'Playing the camera path');
        });
    }
    function playPath(dt) {
        if (pathTime < 0) return;
        pathTime += dt;
        const end = (pathPoses - 1) * path.step;
        showPathPose(Math.min(pathTime, end));
        if (pathTime >= end) {
            pathTime = -1;
            playButton.textContent = 'Play path';
            setStatus('');
        }
    }

    // Fly: W/S forwards and back along the view, A/D sideways, E or Space
    // up, Q down, the arrow keys like WASD, Shift four times as fast. The
    // orbit target moves along, so orbiting keeps turning around the same
    // point ahead of the eye.
    const keys = new Set();
    window.addEventListener('keydown', (e) => {
        if (e.ctrlKey || e.metaKey || e.altKey) return;
        keys.add(e.code);
        if (['KeyW', 'KeyA', 'KeyS', 'KeyD', 'KeyQ', 'KeyE', 'Space', 'ArrowUp', 'ArrowDown', 'ArrowLeft',
             'ArrowRight'].includes(e.code))
            e.preventDefault();
    });
    window.addEventListener('keyup', (e) => keys.delete(e.code));
    window.addEventListener('blur', () => keys.clear());
    const flySpeed = Math.max(size * 0.12, 3);  // metres per second
    function fly(dt) {
        const f = (keys.has('KeyW') || keys.has('ArrowUp') ? 1 : 0) - (keys.has('KeyS') || keys.has('ArrowDown') ? 1 : 0);
        const r = (keys.has('KeyD') || keys.has('ArrowRight') ? 1 : 0) - (keys.has('KeyA') || keys.has('ArrowLeft') ? 1 : 0);
        const u = (keys.has('KeyE') || keys.has('Space') ? 1 : 0) - (keys.has('KeyQ') ? 1 : 0);
        if (f === 0 && r === 0 && u === 0) return;
        const k = dt * flySpeed * (keys.has('ShiftLeft') || keys.has('ShiftRight') ? 4 : 1);
        const forward = new Vector3();
        camera.getWorldDirection(forward);
        const right = new Vector3().crossVectors(forward, camera.up).normalize();
        const move = new Vector3()
            .addScaledVector(forward, f * k)
            .addScaledVector(right, r * k)
            .addScaledVector(camera.up, u * k);
        camera.position.add(move);
        controls.target.add(move);
    }

    function resize() {
        const w = canvas.clientWidth || window.innerWidth;
        const h = canvas.clientHeight || window.innerHeight;
        if (canvas.width !== Math.floor(w * renderer.getPixelRatio()) ||
            canvas.height !== Math.floor(h * renderer.getPixelRatio())) {
            renderer.setSize(w, h, false);
            camera.aspect = w / Math.max(h, 1);
            camera.updateProjectionMatrix();
        }
    }

    let drawn = false;
    let last = performance.now();
    function tick(now) {
        const dt = Math.min((now - last) / 1000, 0.1);
        last = now;
        resize();
        playPath(dt);
        fly(dt);
        controls.update();
        renderer.render(scene, camera);
        window.kestromeFrames = (window.kestromeFrames || 0) + 1;
        if (!drawn) {
            drawn = true;
            window.kestromeFirstFrameMs = performance.now();
            root.dataset.state = 'drawn';
        }
        requestAnimationFrame(tick);
    }

    const loader = new GLTFLoader();
    loader.parse(
        glb.buffer,
        '',
        (gltf) => {
            performance.mark('kestrome-map-read');
            gltf.scene.traverse((o) => {
                if (o.isMesh) o.material = unlit(o.material);
            });
            scene.add(gltf.scene);
            if (facts.markers.length > 0) scene.add(markerPoints(facts.markers));
            frame();
            requestAnimationFrame(tick);
        },
        (e) => fail(e && e.message ? e.message : 'the map could not be read'),
    );
}

start();
