// The lookdev page's shared state and small helpers. The page's scripts are
// loaded in order (common, values, controls, render, app) and share one
// global scope; app.js starts the page.
'use strict';

const REFINED_SAMPLES = 4;
const PANELS = ['maya', 'mentalray'];   // the two sides, left to right
const SIDE_NAME = { maya: 'Maya node', mentalray: 'mental ray shader' };
const SIDE_TAG = { maya: 'Maya', mentalray: 'mr' };
const IRRADIANCE_GROUP = 'Irradiance';  // the attribute editor's group of the irradiance term
const HISTORY_LIMIT = 100;   // changes that undo reaches back over
const BUSY_RETRIES = 30;     // a second apart, while other pages' renders go first

const page = {
  schema: null,
  scene: null,       // the scene entry of the schema
  sceneLook: {},     // the scene's look in the form of `look`: where the page starts for it
  controls: {},      // control name -> its schema entry
  // control name -> {value} while both sides take one value (and for a
  // control of one side), {maya, mentalray} while unlinked
  look: {},
  rendered: {},      // the look of the newest picture the server drew
  up: 'y',           // a model's up axis
  camera: {},        // azimuth, elevation, and distance once zoomed (else fitted)
  lights: [],        // the scene's lights in its order: on, azimuth, elevation, intensity, color
  background: [0.6, 0.6, 0.6],
  width: 480, height: 360,
  exposure: 0, view: 'standard',
  show: 'shaded',    // the shading, the node's outline band over it or alone, or the facing ratio
  fov: undefined,    // degrees; undefined: the scene's own
  irradianceSamples: undefined,  // rays per mental ray shading point; undefined: the tool's default
  widgets: {},       // control name -> {box, linked, rows}; lights -> [{box, rows}], background -> {set(value), mark(problem)}
};

// Requests from this page supersede only this page's own.
const CLIENT_ID = 'page-' + Array.from(crypto.getRandomValues(new Uint8Array(9)),
  (b) => b.toString(16).padStart(2, '0')).join('');

const $ = (id) => document.getElementById(id);

// "specularRollOff" -> "Specular Roll Off", as the attribute editor names them.
function niceName(name) {
  const words = name.replace(/([a-z0-9])([A-Z])/g, '$1 $2');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

function trimNumber(v, digits = 3) {
  return String(Number(v.toFixed(digits)));
}

// A linear value as the screen shows it (the sRGB curve), and back: swatches
// and pickers show what the pictures show while the values stay linear.
function srgbOf(linear) {
  const c = Math.min(1, Math.max(0, linear));
  return c <= 0.0031308 ? 12.92 * c : 1.055 * Math.pow(c, 1 / 2.4) - 0.055;
}

function linearOf(shown) {
  return shown <= 0.04045 ? shown / 12.92 : Math.pow((shown + 0.055) / 1.055, 2.4);
}

function hexOf(rgb) {
  return '#' + rgb.map((c) => Math.round(srgbOf(c) * 255).toString(16).padStart(2, '0')).join('');
}

function rgbOf(hex) {
  return [1, 3, 5].map((i) => Number(linearOf(parseInt(hex.substr(i, 2), 16) / 255).toFixed(4)));
}

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

function copyOf(v) {
  return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
}

// The shortest decimal that reads back as the same single-precision number:
// the node's defaults arrive as the doubles of floats (0.800000011920929).
function shortFloat(x) {
  if (typeof x !== 'number' || !Number.isFinite(x)) return x;
  const f = Math.fround(x);
  for (let digits = 1; digits < 10; ++digits) {
    const y = Number(f.toPrecision(digits));
    if (Math.fround(y) === f) return y;
  }
  return f;
}

function shortValue(v) {
  return Array.isArray(v) ? v.map(shortFloat) : shortFloat(v);
}

// Whether two values of a control reach the deliverables as the same: they
// take single precision.
function sameValue(a, b) {
  const list = (v) => (Array.isArray(v) ? v : [v]);
  const x = list(a), y = list(b);
  return x.length === y.length && x.every((v, i) => (typeof v === 'number' && typeof y[i] === 'number'
    ? Math.fround(v) === Math.fround(y[i]) : v === y[i]));
}
