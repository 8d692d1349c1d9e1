// Gives the function that makes what `document.currentScript` is while a classic script runs. An inline script has
// null for its attribute.

return (attribute, resolvedUrl) => {
    const isSource = name => attribute !== null && typeof name === 'string' && name.toLowerCase() === 'src';
    return {
        tagName: 'SCRIPT',
        localName: 'script',
        nodeName: 'SCRIPT',
        nodeType: 1,
        src: resolvedUrl,
        type: '',
        async: false,
        defer: false,
        noModule: false,
        getAttribute: name => isSource(name) ? attribute : null,
        hasAttribute: isSource,
        getAttributeNames: () => attribute === null ? [] : ['src'],
    };
};
