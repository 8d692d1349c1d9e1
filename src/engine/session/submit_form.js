// Gives the function that presses the submit button of a form as a user would and then takes the form's snapshot.
// The form is the `rank`-th match of `selector`, or the form that it lies in. A target that is itself a submit button
// of the form is the one pressed; else the form's first. `natives` is the collector of web/api/form_snapshot.js.
//
// The page's listeners of the click and of the submit run inside, and see the pressed button marked; either may cancel.

const collect = natives;
const MARK = 'data-mavo-activator';

const typeOf = el => (el.getAttribute('type') || '').toLowerCase();
const submits = el => el.localName === 'button' ? ['', 'submit'].includes(typeOf(el)) :
                                                  el.localName === 'input' && ['submit', 'image'].includes(typeOf(el));
const event = type => new Event(type, {__proto__: null, bubbles: true, cancelable: true});

return (selector, rank) => {
    const target = document.querySelectorAll(selector)[rank] || null;
    const form = !target ? null : target.localName === 'form' ? target : target.closest('form');
    if (!form) return {matched: false};
    const activator = target !== form && submits(target) && target.closest('form') === form ?
        target :
        form.querySelector('button[type="submit"]') || form.querySelector('input[type="submit"]') ||
            form.querySelector('button:not([type])');
    if (activator) activator.setAttribute(MARK, '1');
    try {
        const clicked = !activator || activator.dispatchEvent(event('click'));
        if (!clicked || !form.dispatchEvent(event('submit'))) return {matched: true, default_prevented: true};
        return collect(form, activator, name => form.getAttribute(name));
    } finally {
        if (activator) activator.removeAttribute(MARK);
    }
};
