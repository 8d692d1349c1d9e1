// MutationObserver over the methods that change the tree. Changes made by natives that do not pass through them
// (`innerHTML`, parsing) make no records; `__mavoQueueMutation` queues one by hand. A call that changes nothing
// makes none either, and a fragment's record lists the children it gave up.
'use strict';
if (globalThis.__mavoMutationObserverInstalled) return;
globalThis.__mavoMutationObserverInstalled = true;
const {defineProperty} = Object;
const {apply} = Reflect;
const {movedBy} = natives;

function MutationRecord() {
    // Defined, not assigned: Object.prototype may hold accessors of these names.
    const fields = {
        __proto__: null,
        type: '',
        target: null,
        addedNodes: [],
        removedNodes: [],
        previousSibling: null,
        nextSibling: null,
        attributeName: null,
        attributeNamespace: null,
        oldValue: null,
    };
    for (const name in fields)
        defineProperty(
            this, name, {__proto__: null, value: fields[name], writable: true, enumerable: true, configurable: true});
}
globalThis.MutationRecord = MutationRecord;

const observers = [];

function MutationObserver(callback) {
    if (new.target === undefined) throw new TypeError('Constructor MutationObserver requires \'new\'');
    if (typeof callback !== 'function')
        throw new TypeError('MutationObserver constructor: argument 1 is not a function');
    defineProperty(this, '_callback', {__proto__: null, value: callback});
    defineProperty(this, '_targets', {__proto__: null, value: []});
    defineProperty(this, '_pendingRecords', {__proto__: null, value: []});
    defineProperty(this, '_microtaskScheduled', {__proto__: null, value: false, writable: true});
}

MutationObserver.prototype.observe = function observe(target, options) {
    if (target === null || target === undefined) throw new TypeError('MutationObserver.observe: target is required');
    const given = options ?? {};
    const attributeOldValue = given.attributeOldValue === true;
    const characterDataOldValue = given.characterDataOldValue === true;
    const hasFilter = Array.isArray(given.attributeFilter);
    const normalized = {
        childList: given.childList === true,
        attributes: typeof given.attributes === 'boolean' ? given.attributes : attributeOldValue || hasFilter,
        characterData: typeof given.characterData === 'boolean' ? given.characterData : characterDataOldValue,
        subtree: given.subtree === true,
        attributeOldValue,
        characterDataOldValue,
        attributeFilter: hasFilter ? given.attributeFilter.map(name => String(name).toLowerCase()) : null,
    };
    const refuse = problem => {
        throw new TypeError(`MutationObserver.observe: ${problem}`);
    };
    if (!normalized.childList && !normalized.attributes && !normalized.characterData)
        refuse('at least one of childList, attributes, or characterData must be true');
    if (attributeOldValue && !normalized.attributes) refuse('attributeOldValue is set but attributes is false');
    if (hasFilter && !normalized.attributes) refuse('attributeFilter is set but attributes is false');
    if (characterDataOldValue && !normalized.characterData)
        refuse('characterDataOldValue is set but characterData is false');
    const existing = this._targets.find(registration => registration.target === target);
    if (existing)
        existing.options = normalized;
    else
        this._targets.push({target, options: normalized});
    if (!observers.includes(this)) observers.push(this);
};

MutationObserver.prototype.disconnect = function disconnect() {
    this._targets.length = 0;
    this._pendingRecords.length = 0;
    this._microtaskScheduled = false;
    const index = observers.indexOf(this);
    if (index >= 0) observers.splice(index, 1);
};

MutationObserver.prototype.takeRecords = function takeRecords() {
    return this._pendingRecords.splice(0);
};

// In place of the no-op stub of the browser-API script, which was assigned and so is enumerable.
defineProperty(
    globalThis, 'MutationObserver',
    {__proto__: null, value: MutationObserver, writable: true, enumerable: false, configurable: true});

function reaches(registration, target) {
    const observed = registration.target;
    if (observed === target) return true;
    try {
        if (registration.options.subtree) return observed.contains(target) === true;
    } catch {
        return false;
    }
    return false;
}

function deliver(observer) {
    observer._microtaskScheduled = false;
    if (observer._pendingRecords.length === 0) return;
    const records = observer._pendingRecords.splice(0);
    try {
        observer._callback(records, observer);
    } catch (error) {
        if (typeof console !== 'undefined' && typeof console.error === 'function')
            console.error('MutationObserver callback threw:', error && error.message ? error.message : error);
    }
}

function queueMutation(kind, target, fields = {
    __proto__: null
}) {
    if (observers.length === 0) return;
    for (const observer of observers) {
        for (const registration of observer._targets) {
            const options = registration.options;
            if (!options[kind] || !reaches(registration, target)) continue;
            if (kind === 'attributes' && options.attributeFilter &&
                !(fields.attributeName != null &&
                  options.attributeFilter.includes(String(fields.attributeName).toLowerCase())))
                continue;
            const record = new MutationRecord();
            record.type = kind;
            record.target = target;
            record.addedNodes = fields.addedNodes ?? [];
            record.removedNodes = fields.removedNodes ?? [];
            record.previousSibling = fields.previousSibling ?? null;
            record.nextSibling = fields.nextSibling ?? null;
            if (kind === 'attributes') {
                record.attributeName = fields.attributeName ?? null;
                record.attributeNamespace = fields.attributeNamespace ?? null;
                if (options.attributeOldValue) record.oldValue = fields.oldValue ?? null;
            } else if (kind === 'characterData' && options.characterDataOldValue) {
                record.oldValue = fields.oldValue ?? null;
            }
            observer._pendingRecords.push(record);
            if (!observer._microtaskScheduled) {
                observer._microtaskScheduled = true;
                Promise.resolve().then(() => deliver(observer));
            }
            break;
        }
    }
}
defineProperty(globalThis, '__mavoQueueMutation', {__proto__: null, value: queueMutation});

if (typeof document === 'undefined') return;
const probe = document.createElement('div');
const proto = probe ? Object.getPrototypeOf(probe) : null;
if (!proto) return;

function read(get) {
    try {
        return get() ?? null;
    } catch {
        return null;
    }
}

// A wrapper looks like the method it wraps: the same `name` and `length`.
function wrap(name, body) {
    const native = proto[name];
    if (typeof native !== 'function') return;
    const wrapper = {[name](...args) { return apply(body, this, [native, args]); }}[name];
    defineProperty(wrapper, 'name', {__proto__: null, value: native.name, configurable: true});
    defineProperty(wrapper, 'length', {__proto__: null, value: native.length, configurable: true});
    proto[name] = wrapper;
}

wrap('appendChild', function(native, args) {
    const [child] = args;
    const previous = read(() => this.lastChild);
    const added = observers.length ? movedBy(child) : [];
    const result = apply(native, this, args);
    if (added.length) queueMutation('childList', this, {__proto__: null, addedNodes: added, previousSibling: previous});
    return result;
});

wrap('insertBefore', function(native, args) {
    const [node, reference] = args;
    const changes = node !== reference && (reference == null || read(() => reference.parentNode) === this);
    const next = reference ?? null;
    const previous = read(() => (reference == null ? this.lastChild : reference.previousSibling));
    const added = observers.length && changes ? movedBy(node) : [];
    const result = apply(native, this, args);
    if (added.length)
        queueMutation(
            'childList', this, {__proto__: null, addedNodes: added, previousSibling: previous, nextSibling: next});
    return result;
});

wrap('removeChild', function(native, args) {
    const [child] = args;
    const changes = read(() => child.parentNode) === this;
    const previous = read(() => child.previousSibling), next = read(() => child.nextSibling);
    const result = apply(native, this, args);
    if (changes)
        queueMutation(
            'childList', this, {__proto__: null, removedNodes: [child], previousSibling: previous, nextSibling: next});
    return result;
});

wrap('setAttribute', function(native, args) {
    const name = String(args[0]).toLowerCase();
    const oldValue = read(() => (this.hasAttribute(name) ? this.getAttribute(name) : null));
    const result = apply(native, this, args);
    queueMutation('attributes', this, {__proto__: null, attributeName: name, oldValue});
    return result;
});

wrap('removeAttribute', function(native, args) {
    const name = String(args[0]).toLowerCase();
    const present = read(() => this.hasAttribute(name)) === true;
    const oldValue = present ? read(() => this.getAttribute(name)) : null;
    const result = apply(native, this, args);
    if (present) queueMutation('attributes', this, {__proto__: null, attributeName: name, oldValue});
    return result;
});

const text = Object.getOwnPropertyDescriptor(proto, 'textContent');
if (text && text.set && text.configurable) {
    try {
        defineProperty(proto, 'textContent', {
            __proto__: null,
            get: text.get,
            set(value) {
                const oldValue = read(() => apply(text.get, this, [])) ?? '';
                apply(text.set, this, [value]);
                if (this.nodeType === 3)
                    queueMutation('characterData', this, {__proto__: null, oldValue});
                else
                    queueMutation('childList', this);
            },
            enumerable: text.enumerable,
            configurable: true,
        });
    } catch {
    }
}
