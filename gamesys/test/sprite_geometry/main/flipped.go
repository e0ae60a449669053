components {
  id: "sprite"
  component: "/main/flipped.spritec"
}
