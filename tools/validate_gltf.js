#!/usr/bin/env node
// Checks glTF / GLB files with the Khronos glTF validator.
// Usage: node tools/validate_gltf.js FILE...
// Prints every error and warning; exits 0 when no file has an error,
// 1 when one has, 2 when the validator or a file cannot be loaded.
'use strict';
const fs = require('fs');
const path = require('path');

let validator;
try {
  validator = require('gltf-validator');
} catch (e) {
  console.error('gltf-validator is not installed (run npm install in tools/)');
  process.exit(2);
}

async function check(file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (e) {
    console.error(`${file}: cannot read: ${e.message}`);
    return 2;
  }
  let report;
  try {
    report = await validator.validateBytes(new Uint8Array(bytes), {
      uri: path.basename(file),
      maxIssues: 200,
      externalResourceFunction: (uri) =>
        Promise.reject(new Error(`external resource ${uri} is not allowed`)),
    });
  } catch (e) {
    console.error(`${file}: validator refused the file: ${e}`);
    return 1;
  }
  const issues = report.issues;
  for (const m of issues.messages) {
    if (m.severity > 1) continue;  // 0 error, 1 warning, 2 info, 3 hint
    const kind = m.severity === 0 ? 'error' : 'warning';
    console.log(`${file}: ${kind} ${m.code} ${m.pointer || ''} ${m.message}`);
  }
  console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
              `${issues.numInfos} infos, ${issues.numHints} hints`);
  return issues.numErrors > 0 ? 1 : 0;
}

(async () => {
  const files = process.argv.slice(2);
  if (files.length === 0) {
    console.error('usage: validate_gltf.js FILE...');
    process.exit(2);
  }
  let worst = 0;
  for (const f of files) worst = Math.max(worst, await check(f));
  process.exit(worst);
})();
