test('entries keep their order; set replaces the first and drops the rest', () => {
    const form = new FormData();
    form.append('a', '1');
    form.append('b', '2');
    form.append('a', '3');
    assertEqual(form.getAll('a'), ['1', '3']);
    assertEqual(form.get('a'), '1');
    assertEqual(form.keys(), ['a', 'b', 'a']);
    form.set('a', 'x');
    assertEqual(form.entries(), [['a', 'x'], ['b', '2']]);
    form.set('c', 'y');
    assertEqual(form.keys(), ['a', 'b', 'c']);
    form.delete('A');
    assertEqual(form.has('a'), true);
    form.delete('a');
    assertEqual([form.get('a'), form.getAll('a'), form.has('a')], [null, [], false]);
    assertEqual([...form], [['b', '2'], ['c', 'y']]);
    assertEqual(form.entries().next, undefined);
    assertEqual(JSON.stringify(form), '{}');
});

test('values become text through String, and blobs become files', async () => {
    const form = new FormData();
    form.append('n', 5);
    form.append('o', null);
    form.append('s', Symbol('x'));
    form.append('t', 'text', 'ignored.txt');
    assertEqual(form.values(), ['5', 'null', 'Symbol(x)', 'text']);
    form.append('b', new Blob(['bytes'], {type: 'text/plain'}));
    form.append('c', new Blob([]), 'c.bin');
    form.append('f', new File(['f'], 'f.txt', {type: 'text/x'}));
    const blob = form.get('b');
    assert(blob instanceof File);
    assertEqual([blob.name, blob.type, await blob.text()], ['blob', 'text/plain', 'bytes']);
    assertEqual(form.get('c').name, 'c.bin');
    assertEqual([form.get('f').name, form.get('f').type], ['f.txt', 'text/x']);
    assert(form.get('f') !== form.get('f'));
    assertThrows(() => form.append(Symbol('n'), 'v'), /TypeError/);
});

test('forEach walks a copy; the checks come in order', () => {
    'use strict';
    const form = new FormData();
    form.append('a', '1');
    const seen = [];
    form.forEach(function(value, name, object) {
        seen.push([value, name, this, object === form]);
        form.append('b', '2');
    }, {});
    assertEqual(seen, [['1', 'a', undefined, true]]);
    assertThrows(() => form.append('a'), 'Error calling function with 1 argument(s) while 2 where expected');
    assertThrows(() => form.forEach(), 'Error calling function with 0 argument(s) while 1 where expected');
    assertThrows(() => form.forEach(1), 'Error converting from js \'int\' into type \'function\'');
    assertThrows(
        () => FormData.prototype.get.call({}, 'a'), 'Error converting from js \'object\' into type \'FormData\'');
    assertThrows(() => new FormData('form'), 'FormData: argument must be an HTMLFormElement');
    for (const empty of [new FormData(null), new FormData(undefined), FormData()]) assertEqual(empty.keys(), []);
});

test('a form gives its named, enabled controls in document order', () => {
    document.body.innerHTML = `<form>
        <input name="text" value="t"><input name="off" value="x" disabled><input value="no name">
        <input type="checkbox" name="on" checked><input type="checkbox" name="unchecked">
        <input type="radio" name="radio" value="r" checked><input type="submit" name="go" value="Go">
        <button name="button">B</button><textarea name="area">hello</textarea>
        <select name="first"><option value="1">one</option><option>two</option></select>
        <select name="many" multiple><option>a</option></select>
        <select name="chosen"><option>a</option><option selected>b</option></select>
        <input type="file" name="upload"></form><div></div>`;
    const entries = [...new FormData(document.querySelector('form'))];
    const upload = entries.pop();
    assertEqual(
        entries, [['text', 't'], ['on', 'on'], ['radio', 'r'], ['area', 'hello'], ['first', '1'], ['chosen', 'b']]);
    assertEqual(
        [upload[0], upload[1] instanceof File, upload[1].name, upload[1].type, upload[1].size],
        ['upload', true, '', 'application/octet-stream', 0]);
    // What scripts set counts, even when empty, as in a submission of the form.
    const area = document.querySelector('textarea');
    area.value = 'typed';
    assertEqual(new FormData(document.querySelector('form')).get('area'), 'typed');
    area.value = '';
    document.querySelector('select[name=first]').value = 'two';
    const set = new FormData(document.querySelector('form'));
    assertEqual([set.get('area'), set.get('first')], ['', 'two']);
    assertThrows(() => new FormData(document.querySelector('div')), 'FormData: argument must be an HTMLFormElement');
});

test('a form gives the value and the selection that scripts gave its options', () => {
    document.body.innerHTML = `<form><select name="made"></select><select name="valued"><option>Old</option></select>
        <select name="picked"><option selected value="1">One</option><option value="2">Two</option></select>
        <select name="cleared"><option value="1">One</option></select></form>`;
    const form = document.querySelector('form');
    const select = name => form.querySelector(`[name=${name}]`);
    select('made').add(new Option('Label B', 'b'));
    select('valued').querySelector('option').value = 'x';
    select('picked').querySelectorAll('option')[1].selected = true;
    select('cleared').value = 'none of them';
    assertEqual([...new FormData(form)], [['made', 'b'], ['valued', 'x'], ['picked', '2']]);
    assertEqual([...form.querySelectorAll('select')].map(s => s.value), ['b', 'x', '2', '']);
});
