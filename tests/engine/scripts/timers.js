test('timers of both kinds share the ids, which start at 1', () => {
    assertEqual([setTimeout(() => {}), setInterval(() => {}, 5), setTimeout(() => {}, 1)], [1, 2, 3]);
    clearInterval(1);
    clearTimeout(2);
});

test('a timer due now runs in the same settling, one due later once page time passes', async () => {
    const seen = [];
    setTimeout(() => seen.push(['later', Date.now()]), 30);
    setTimeout(() => seen.push(['now', Date.now()]));
    await settle();
    assertEqual(seen, [['now', 0]]);
    await new Promise(resolve => setTimeout(resolve, 30));
    assertEqual(seen, [['now', 0], ['later', 30]]);
});

test('an interval that clears itself finishes the run it is in', async () => {
    let runs = 0;
    const id = setInterval(() => {
        runs++;
        if (runs === 2) clearInterval(id);
    }, 10);
    await new Promise(resolve => setTimeout(resolve, 100));
    assertEqual(runs, 2);
});

test('a zero interval repeats every millisecond, in order of creation among equals', async () => {
    const seen = [];
    const start = Date.now();
    const id = setInterval(() => seen.push(`i${Date.now() - start}`), 0);
    setTimeout(() => seen.push(`t${Date.now() - start}`), 2);
    await new Promise(resolve => setTimeout(resolve, 3));
    clearInterval(id);
    assertEqual(seen.slice(0, 5), ['i0', 'i1', 'i2', 't2', 'i3']);
});

test('a callback that throws leaves a console error and the next timer still runs', async () => {
    let ran = false;
    setTimeout(() => {
        throw new RangeError('first');
    });
    setTimeout(() => {
        ran = true;
    });
    const entries = await takeConsole();
    assert(ran);
    assertEqual(entries.length, 1);
    assertEqual(entries[0].level, 'error');
    assert(entries[0].args[0].startsWith('timer callback threw: first\n'), entries[0].args[0]);
});

test('clearing a value that is no id does nothing', async () => {
    let ran = 0;
    setTimeout(() => ran++);
    for (const id of [-1, '1', 4294967296, NaN, undefined, {}]) clearTimeout(id);
    await settle();
    assertEqual(ran, 1);
});
