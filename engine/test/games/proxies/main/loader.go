components {
  id: "script"
  component: "/main/loader.scriptc"
}
components {
  id: "a"
  component: "/main/level.collectionproxyc"
}
components {
  id: "b"
  component: "/main/level.collectionproxyc"
}
