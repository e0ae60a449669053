components {
  id: "p"
  component: "/main/level.collectionproxyc"
}
