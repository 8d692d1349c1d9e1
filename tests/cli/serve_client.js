// Drives `mavo serve` with a stock JSON-RPC 2.0 client, and prints what it saw as one JSON object.
//
// usage: node serve_client.js MAVO FORM_URL RESULT_URL ROUNDS
'use strict';

const {spawn} = require('node:child_process');
const {readFileSync} = require('node:fs');
const {createInterface} = require('node:readline');
const {JSONRPCClient} = require('json-rpc-2.0');

const [mavo, formUrl, resultUrl, rounds] = process.argv.slice(2);
const server = spawn(mavo, ['serve'], {stdio: ['pipe', 'pipe', 'inherit']});
const exited = new Promise(resolve => server.on('exit', code => resolve(code)));

// The server answers in order, so a line that the client did not send is answered by the next line.
const rawWaiters = [];
const client = new JSONRPCClient(request => {
    server.stdin.write(JSON.stringify(request) + '\n');
});
let ready = null;
createInterface({input: server.stdout}).on('line', line => {
    const message = JSON.parse(line);
    if (message.method === 'ready')
        ready = message.params;
    else if (rawWaiters.length > 0)
        rawWaiters.shift()(message);
    else
        client.receive(message);
});

function sendRaw(bytes) {
    return new Promise(resolve => {
        rawWaiters.push(resolve);
        server.stdin.write(bytes);
    });
}

function residentKib() {
    const status = readFileSync(`/proc/${server.pid}/status`, 'utf8');
    return Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
}

async function main() {
    const report = {};
    const opened = await client.request('open', {url: formUrl});
    report.page_id = opened.page_id;
    report.found = await client.request('find', {page_id: opened.page_id, role: 'textbox'});
    report.filled = await client.request('fill', {ref: report.found.matches[0].ref, value: 'typed'});
    report.submitted = await client.request('submit', {locator: {selector: 'form'}, field: {extra: 'x'}});
    report.read = await client.request('read', {include: 'text'});
    report.closed = await client.request('close', {page_id: opened.page_id});
    try {
        await client.request('cat', {page_id: opened.page_id, target: '/'});
    } catch (error) {
        report.after_close = {code: error.code, message: error.message};
    }
    report.not_a_request = await sendRaw('{"jsonrpc":"2.0","id":1\n');
    report.ping = await client.request('ping', null);

    const warmup = Math.min(200, Number(rounds));
    for (let round = 0; round < Number(rounds); ++round) {
        if (round === warmup) report.rss_start_kib = residentKib();
        const page = await client.request('open', {url: resultUrl});
        const value = await client.request('eval', {js: 'document.title.length + 1', page_id: page.page_id});
        if (value.value !== 7) throw new Error(`round ${round}: ${JSON.stringify(value)}`);
        await client.request('close', {page_id: page.page_id});
    }
    report.rss_end_kib = residentKib();

    server.stdin.end(Buffer.from([0xff, 0x0a]));
    report.ready = ready;
    report.status = await exited;
    process.stdout.write(JSON.stringify(report) + '\n');
}

main().catch(error => {
    server.kill();
    console.error(error);
    process.exit(1);
});
