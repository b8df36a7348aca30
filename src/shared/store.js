// What every page's store shares: the subscribers told after each transition (the page's `render`)
// and the table of actions the views may ask for by name, which the page declares at start-up.
export function storeChannel() {
  const subscribers = [];
  const actions = {};
  return {
    subscribe(listener) {
      subscribers.push(listener);
    },
    changed() {
      for (const listener of subscribers) listener();
    },
    actions,
    declareActions(table) {
      Object.assign(actions, table);
    },
  };
}
