components {
  id: "sprite"
  component: "/main/blend99.spritec"
}
