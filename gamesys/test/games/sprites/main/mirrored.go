components {
  id: "sprite"
  component: "/main/mirrored.spritec"
}
