components {
  id: "script"
  component: "/main/thing.scriptc"
}
components {
  id: "inner"
  component: "/main/inner.collectionproxyc"
}
components {
  id: "self"
  component: "/main/level.collectionproxyc"
}
