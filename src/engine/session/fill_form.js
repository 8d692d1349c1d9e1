// Gives the function that fills in the fields of a form by name, as a user would, before it is submitted. The form is
// the `rank`-th match of `selector`, or the form that it lies in; `pairs` are [name, value] in the order given.

// Taken when the environment is installed, before any page could replace them.
const {getPrototypeOf, getOwnPropertyDescriptor} = Object;
const {apply, set} = Reflect;

// `value` and `checked` go through the prototype's setters, so that a page's own accessor on the element, which a
// framework puts there to watch its fields, cannot keep the value from the element.
function setNative(el, name, value) {
    for (let proto = getPrototypeOf(el); proto; proto = getPrototypeOf(proto)) {
        const slot = getOwnPropertyDescriptor(proto, name);
        if (slot && slot.set) return apply(slot.set, el, [value]);
    }
    set(el, name, value);
}

const fire = (el, type) => el.dispatchEvent(new Event(type, {__proto__: null, bubbles: true, cancelable: true}));
const checkValue = el => el.hasAttribute('value') ? String(el.value ?? el.getAttribute('value')) : el.value || 'on';

return (selector, rank, pairs) => {
    const target = document.querySelectorAll(selector)[rank] || null;
    const form = !target ? null : target.localName === 'form' ? target : target.closest('form');
    if (!form) return {matched: false, applied: [], skipped: []};
    const applied = [], skipped = [];
    for (const [name, value] of pairs) {
        const quoted = '"' + name.replace(/["\\]/g, c => '\\' + c) + '"';
        const matches = form.querySelectorAll('[name=' + quoted + ']');
        // A value that no checkbox or radio of the name has, and one that no option of a select has, changes nothing.
        const picks = el => value === checkValue(el) || (value === 'on' && !el.hasAttribute('value'));
        const boxes = [...matches].filter(
            el => el.localName === 'input' &&
                ['checkbox', 'radio'].includes((el.getAttribute('type') || '').toLowerCase()));
        let touched = false, file = false;
        for (const el of matches) {
            const tag = el.localName;
            if (tag === 'input') {
                const type = (el.getAttribute('type') || 'text').toLowerCase();
                if (type === 'file') {
                    file = true;
                } else if (type === 'checkbox' || type === 'radio') {
                    if (value !== '' && !boxes.some(picks)) continue;
                    if (value === '')
                        setNative(el, 'checked', false);
                    else if (picks(el))
                        setNative(el, 'checked', true);
                    else if (type === 'radio')
                        setNative(el, 'checked', false);
                    touched = true;
                } else {
                    setNative(el, 'value', value);
                    fire(el, 'input');
                    fire(el, 'change');
                    touched = true;
                }
            } else if (tag === 'textarea') {
                setNative(el, 'value', value);
                fire(el, 'input');
                fire(el, 'change');
                touched = true;
            } else if (tag === 'select') {
                const options = [...el.querySelectorAll('option')];
                if (!options.some(option => option.value === value)) continue;
                setNative(el, 'value', value);
                for (const option of options) {
                    if (option.value === value)
                        option.setAttribute('selected', '');
                    else
                        option.removeAttribute('selected');
                }
                fire(el, 'change');
                touched = true;
            }
        }
        if (file && !touched)
            skipped.push({name, reason: 'file_input'});
        else if (touched)
            applied.push(name);
        else
            skipped.push({name, reason: 'no_match'});
    }
    return {matched: true, applied, skipped};
};
