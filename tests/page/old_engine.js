// The browser control's old document mode, as far as the page's own scripts can see it, set up
// in Chromium before any of them runs. For code of the page (its files and its inline handlers)
// the DOM has no addEventListener/removeEventListener, querySelector*, getElementsByClassName
// or classList, and the library calls that mode lacks (JSON, Object.keys, array iteration,
// bind, trim) are missing; attachEvent/detachEvent are there, so jQuery takes the same event
// path as on Windows. The test's own code and the browser driver still see everything: what
// a property read gives depends on whether the reading frame comes from the page's origin.
"use strict";

function emulateOldEngine(pageOrigin) {
  const readByPage = () => {
    const frames = String(new Error().stack).split("\n");
    // frames[0] is the message, frames[1] this function, frames[2] the getter, frames[3] the
    // code that read the property.
    return frames.length > 3 && frames[3].indexOf(pageOrigin) >= 0;
  };

  const hideFromPage = (owner, name) => {
    const descriptor = Object.getOwnPropertyDescriptor(owner, name);
    if (!descriptor) throw new Error("old engine: nothing to hide at " + name);
    const read = descriptor.get
      ? function () { return descriptor.get.call(this); }
      : function () { return descriptor.value; };
    Object.defineProperty(owner, name, {
      configurable: true,
      enumerable: descriptor.enumerable,
      get() { return readByPage() ? undefined : read.call(this); },
      set(value) {
        Object.defineProperty(this, name, { configurable: true, writable: true, value });
      },
    });
  };

  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  const missing = [
    [EventTarget.prototype, ["addEventListener", "removeEventListener"]],
    [Document.prototype, ["querySelector", "querySelectorAll", "getElementsByClassName"]],
    [DocumentFragment.prototype, ["querySelector", "querySelectorAll"]],
    [Element.prototype, ["querySelector", "querySelectorAll", "getElementsByClassName", "classList"]],
    [Array.prototype, ["forEach", "map", "filter", "indexOf", "lastIndexOf", "some", "every", "reduce"]],
    [Function.prototype, ["bind"]],
    [String.prototype, ["trim"]],
    [Object, ["keys", "create", "defineProperty"]],
    [Array, ["isArray"]],
    [window, ["JSON"]],
  ];
  for (const [owner, names] of missing) {
    for (const name of names) hideFromPage(owner, name);
  }

  // The old engine calls an attached handler with the event also in window.event and returns
  // true once it is attached.
  const attached = new WeakMap();
  Object.defineProperty(EventTarget.prototype, "attachEvent", {
    configurable: true,
    value(name, handler) {
      const listener = (event) => {
        window.event = event;
        try {
          return handler.call(window, event);
        } finally {
          window.event = undefined;
        }
      };
      attached.set(handler, listener);
      addListener.call(this, String(name).replace(/^on/, ""), listener);
      return true;
    },
  });
  Object.defineProperty(EventTarget.prototype, "detachEvent", {
    configurable: true,
    value(name, handler) {
      const listener = attached.get(handler);
      if (listener) removeListener.call(this, String(name).replace(/^on/, ""), listener);
    },
  });
}

module.exports = { emulateOldEngine };
