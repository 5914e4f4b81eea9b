// Runs in the bot's isolated script world: the page's own scripts share the DOM but not
// these functions nor the DOM prototypes seen here, so they cannot change what is read.
var __tarmaqHelper = (function () {
    'use strict';
    // Elements written without a closing tag.
    var VOID = {AREA: 1, BASE: 1, BASEFONT: 1, BGSOUND: 1, BR: 1, COL: 1, EMBED: 1, FRAME: 1,
                HR: 1, IMG: 1, INPUT: 1, ISINDEX: 1, KEYGEN: 1, LINK: 1, META: 1, PARAM: 1,
                SOURCE: 1, TRACK: 1, WBR: 1};
    // Elements whose text is written as it stands.
    var RAW = {SCRIPT: 1, STYLE: 1, XMP: 1, IFRAME: 1, NOEMBED: 1, NOFRAMES: 1, PLAINTEXT: 1,
               NOSCRIPT: 1};

    function escapeText(s) {
        return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
                .replace(/\u00a0/g, '&nbsp;');
    }
    function escapeAttribute(s) {
        return s.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
    }
    function children(node) {
        var out = '';
        for (var c = node.firstChild; c; c = c.nextSibling)
            out += one(c);
        return out;
    }
    function one(node) {
        switch (node.nodeType) {
        case 1: {
            var tag = node.tagName.toUpperCase();
            var out = '<' + tag;
            for (var i = 0; i < node.attributes.length; i++) {
                var a = node.attributes[i];
                out += ' ' + a.name + '="' + escapeAttribute(a.value) + '"';
            }
            out += '>';
            if (VOID[tag])
                return out;
            var inner = tag === 'TEMPLATE' && node.content ? children(node.content) : children(node);
            return out + inner + '</' + tag + '>';
        }
        case 3: {
            var parent = node.parentNode;
            if (parent && parent.nodeType === 1 && RAW[parent.tagName.toUpperCase()])
                return node.data;
            return escapeText(node.data);
        }
        case 8:
            return '<!--' + node.data + '-->';
        default:
            return '';
        }
    }

    function read(path) {
        var value = window;
        var walked = 'window';
        for (var i = 0; i < path.length; i++) {
            var name = path[i];
            if (value === null || value === undefined)
                return {ok: false, missing: true, error: walked + ' is ' + value};
            if (name === 'innerHTML' && value instanceof Element) {
                value = children(value);
            } else {
                if (!(name in Object(value)))
                    return {ok: false, error: walked + ' has no property ' + name};
                value = value[name];
            }
            walked += '.' + name;
        }
        if (value === null || value === undefined)
            return {ok: false, missing: true, error: walked + ' is ' + value};
        return {ok: true, value: String(value)};
    }

    function setInput(name, text) {
        var doc = window.document;
        if (!doc)
            return {ok: false, error: 'no document'};
        // Like the old all-elements collection: the first element whose name or id matches.
        var all = doc.getElementsByTagName('*');
        for (var i = 0; i < all.length; i++) {
            var e = all[i];
            if (e.getAttribute('name') === name || e.id === name) {
                if (e instanceof HTMLInputElement) {
                    e.value = text;
                    e.dispatchEvent(new Event('input', {bubbles: true}));
                    e.dispatchEvent(new Event('change', {bubbles: true}));
                }
                break;
            }
        }
        return {ok: true, value: ''};
    }

    return {read: read, setInput: setInput, serialize: children};
})();
