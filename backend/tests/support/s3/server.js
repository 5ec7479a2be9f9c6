#!/usr/bin/env node
// A local S3 server for the tests: s3rver stores the objects, and every request's Signature V4 is
// computed again here with AWS's signer (aws4) from this server's own secret and region, so that a
// request signed wrongly is refused as real S3 refuses it (s3rver alone checks only the key id).
//
//   node server.js --port P --dir D --key ID SECRET [--region R] [--bucket NAME]...
//
// Plain HTTP on 127.0.0.1. Prints "ready" once it listens; stops on SIGTERM.
'use strict';

const http = require('http');
const { parseArgs } = require('util');
const aws4 = require('aws4');
const S3rver = require('s3rver');
const { DUMMY_ACCOUNT } = require('s3rver/lib/models/account');

// Real S3 refuses a request whose date is further than this from its clock.
const MAX_SKEW_MS = 15 * 60 * 1000;

function options() {
  const { values, positionals } = parseArgs({
    options: {
      port: { type: 'string' },
      dir: { type: 'string' },
      key: { type: 'string' },
      region: { type: 'string', default: 'us-east-1' },
      bucket: { type: 'string', multiple: true, default: [] },
    },
    allowPositionals: true,
  });
  // --key takes two values: the id, then the secret as the one positional.
  if (!values.port || !values.dir || !values.key || positionals.length !== 1) {
    console.error('usage: server.js --port P --dir D --key ID SECRET [--region R] [--bucket NAME]...');
    process.exit(2);
  }
  return { ...values, port: Number(values.port), secret: positionals[0] };
}

function refuse(res, status, code, message) {
  const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  res.writeHead(status, { 'Content-Type': 'application/xml' });
  res.end(`<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${escape(message)}</Message></Error>`);
}

// "AWS4-HMAC-SHA256 Credential=ID/DATE/REGION/s3/aws4_request, SignedHeaders=a;b, Signature=hex"
function parseAuthorization(header) {
  const match = /^AWS4-HMAC-SHA256 (.*)$/.exec(header || '');
  if (!match) return null;
  const parts = {};
  for (const piece of match[1].split(',')) {
    const at = piece.indexOf('=');
    if (at > 0) parts[piece.slice(0, at).trim()] = piece.slice(at + 1).trim();
  }
  if (!parts.Credential || !parts.SignedHeaders || !parts.Signature) return null;
  const [keyId, date, region, service, terminator] = parts.Credential.split('/');
  return { keyId, date, region, service, terminator, signedHeaders: parts.SignedHeaders, signature: parts.Signature };
}

function amzDateMs(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) : NaN;
}

// The refusal real S3 would give, or null when the request is signed right.
function checkSignature(req, config) {
  const auth = parseAuthorization(req.headers.authorization);
  if (!auth) return [403, 'AccessDenied', 'Access Denied: a Signature V4 Authorization header is required.'];
  if (auth.keyId !== config.key)
    return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  if (auth.service !== 's3' || auth.terminator !== 'aws4_request' || auth.region !== config.region)
    return [400, 'AuthorizationHeaderMalformed', `The authorization header is malformed; expecting region '${config.region}' and service 's3'.`];
  const when = req.headers['x-amz-date'];
  const whenMs = amzDateMs(when);
  if (Number.isNaN(whenMs) || auth.date !== when.slice(0, 8))
    return [403, 'AccessDenied', 'Access Denied: x-amz-date is missing or does not match the credential date.'];
  if (Math.abs(Date.now() - whenMs) > MAX_SKEW_MS)
    return [403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.'];
  if (!req.headers['x-amz-content-sha256'])
    return [400, 'InvalidRequest', 'Missing required header for this request: x-amz-content-sha256'];
  const signed = auth.signedHeaders.split(';');
  if (!signed.includes('host') || !signed.includes('x-amz-date') || !signed.includes('x-amz-content-sha256'))
    return [403, 'AccessDenied', 'Access Denied: host, x-amz-date and x-amz-content-sha256 must be signed.'];

  // Only the headers the client signed, with their values as received.
  const headers = {};
  const include = {};
  for (const name of signed) {
    if (req.headers[name] === undefined) return [403, 'AccessDenied', `Access Denied: signed header ${name} is missing.`];
    headers[name] = req.headers[name];
    include[name] = true;
  }
  const signer = new aws4.RequestSigner(
    { method: req.method, path: req.url, headers, service: 's3', region: config.region, extraHeadersToInclude: include },
    { accessKeyId: config.key, secretAccessKey: config.secret },
  );
  if (signer.signedHeaders() !== auth.signedHeaders || signer.signature() !== auth.signature)
    return [403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.'];
  return null;
}

async function main() {
  const config = options();
  // s3rver's own check then accepts this key id; the signature itself is judged above.
  DUMMY_ACCOUNT.createKeyPair(config.key, config.secret);
  const s3 = new S3rver({
    silent: true,
    directory: config.dir,
    allowMismatchedSignatures: true,
    vhostBuckets: false,
    configureBuckets: config.bucket.map((name) => ({ name })),
  });
  await s3.configureBuckets();
  const store = s3.callback();
  const server = http.createServer((req, res) => {
    const refusal = checkSignature(req, config);
    if (refusal) {
      req.resume();  // the body is not read: drain it so the answer goes out
      refuse(res, ...refusal);
      return;
    }
    store(req, res);
  });
  server.listen(config.port, '127.0.0.1', () => console.log('ready'));
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
